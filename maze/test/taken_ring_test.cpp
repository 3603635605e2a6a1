// The ring of openings taken ahead of their joins against a plain list of them: after any number
// taken and any end whose opening is still in the ring, the openings undone and the point the draws
// are set back to, on rings whose snapshots come every opening, every few and once a ring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "maze/detail/taken_ring.h"

namespace maze::testing {
namespace {

using detail::Opening;
using detail::TakenRing;

// What the ring asks of a generator: the draws made, snapshots of them, and the undoing.
struct FakeCore {
  struct DrawsSnapshot {
    uint64_t drawCount;
  };
  struct Counts {
    uint64_t draws = 0;
  };
  DrawsSnapshot drawsSnapshot() const { return {counts_.draws}; }
  const Counts& counts() const { return counts_; }
  void undo(const Opening& opening) { undone.push_back(opening.index); }
  void rewind(const DrawsSnapshot& from, uint64_t drawCount) {
    rewound = {from.drawCount, drawCount};
  }

  Counts counts_;
  std::vector<int32_t> undone;
  struct Rewind {
    uint64_t from;
    uint64_t to;
  };
  std::optional<Rewind> rewound;
};

TEST(TakenRing, UndoesPastTheEndAndRewindsFromTheLatestSnapshotBeforeIt) {
  struct Shape {
    uint64_t ringSize;
    uint64_t snapshotEvery;
  };
  const Shape shapes[] = {{8, 1}, {8, 4}, {16, 16}, {64, 8}};
  std::mt19937 random(20261220);
  for (const Shape& shape : shapes) {
    for (uint64_t taken = 0; taken <= 3 * shape.ringSize; ++taken) {
      for (uint64_t behind = 0; behind <= std::min(taken, shape.ringSize - 1); ++behind) {
        const uint64_t joined = taken - behind;
        // The first openings handed on from elsewhere, as the deciders' windows are, with the
        // draws before them as their snapshot; the rest taken one at a time.
        const uint64_t handed = random() % (taken + 1);
        SCOPED_TRACE("ring " + std::to_string(shape.ringSize) + ", a snapshot every " +
                     std::to_string(shape.snapshotEvery) + ": " + std::to_string(taken) +
                     " taken (" + std::to_string(handed) + " handed on), " +
                     std::to_string(joined) + " joined");
        FakeCore core;
        TakenRing<FakeCore> ring(core, shape.ringSize, shape.snapshotEvery);
        std::vector<uint64_t> drawsAfter;
        ring.keepSnapshots(0, handed, core.drawsSnapshot());
        for (uint64_t k = 0; k < taken; ++k) {
          core.counts_.draws += 1 + random() % 5;
          drawsAfter.push_back(core.counts_.draws);
          const Opening opening{static_cast<int32_t>(k), 0, false, false};
          if (k < handed) {
            ring[k] = {opening, core.counts_.draws};
          } else {
            ring.take(core, k, opening);
          }
        }
        ring.undoPast(core, taken, joined);

        std::vector<int32_t> expected;
        for (uint64_t k = joined; k < taken; ++k) expected.push_back(static_cast<int32_t>(k));
        EXPECT_EQ(core.undone, expected);
        if (taken == joined) {
          EXPECT_FALSE(core.rewound.has_value());
          continue;
        }
        ASSERT_TRUE(core.rewound.has_value());
        const uint64_t to = joined > 0 ? drawsAfter[joined - 1] : 0;
        EXPECT_EQ(core.rewound->to, to);
        // From the snapshot after the last multiple of snapshotEvery openings at or before the
        // end, or, where those were handed on, from before them.
        const uint64_t at = joined / shape.snapshotEvery * shape.snapshotEvery;
        const uint64_t from = at == 0 || at <= handed ? 0 : drawsAfter[at - 1];
        EXPECT_EQ(core.rewound->from, from);
      }
    }
  }
}

}  // namespace
}  // namespace maze::testing
