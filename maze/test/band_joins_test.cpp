// The band joins of a grid of one row against joining the same openings one at a time, with the
// bands' threads held up at random so that their joins interleave in ever other ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "join_openings.h"
#include "maze/detail/band_joins.h"
#include "maze/detail/generator_core.h"

namespace maze::testing {
namespace {

using detail::BandJoins;
using detail::Forest;
using detail::Opening;

// The open cells before any opening: the first and the last.
struct OpenEnds {
  int32_t cellCount;
  bool isOpen(int32_t k) const { return k == 0 || k == cellCount - 1; }
};

TEST(BandJoins, EndAsJoiningOneAtATimeDoes) {
  std::mt19937 random(20261219);
  for (int round = 0; round < 300; ++round) {
    // Bands of a few cells, so that runs reach across them and through bands wholly open.
    const int bands = 2 + static_cast<int>(random() % 9);
    const auto bandSize = static_cast<int32_t>(3 + random() % 10);
    const int32_t cellCount = bands * bandSize - static_cast<int32_t>(random() % 3);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(bands) + " bands of " +
                 std::to_string(bandSize) + ", " + std::to_string(cellCount) + " cells");
    const std::vector<Opening> openings = openingsOfAGrid(1, cellCount, random);
    // All but the last few, as the deciders join all but the last windows.
    const size_t joinedCount = openings.size() - std::min<size_t>(openings.size(), random() % 4);

    ForestBlocks one(cellCount);
    Forest alone(cellCount, cellCount, one.parent.data(), one.rank.data());
    alone.start(1);
    (void)alone.isJoined();
    for (size_t k = 0; k < joinedCount; ++k) {
      alone.join(openings[k]);
      (void)alone.isJoined();
    }

    ForestBlocks banded(cellCount);
    Forest shared(cellCount, cellCount, banded.parent.data(), banded.rank.data());
    shared.start(1);
    BandJoins joins(shared, cellCount, bandSize, bands);
    std::vector<std::thread> threads;
    for (int t = 0; t < bands; ++t) {
      threads.emplace_back([&, t, seed = random()] {
        std::mt19937 delays(seed);
        joins.start(t, OpenEnds{cellCount});
        for (size_t k = 0; k < joinedCount; ++k) {
          if (openings[k].index / bandSize != t) continue;
          if (delays() % 8 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delays() % 50));
          joins.join(t, openings[k], k);
        }
        joins.reached(t, joinedCount);
      });
    }
    for (std::thread& thread : threads) thread.join();

    // The rest joined on one forest, as the joiner goes on from the bands' forest.
    Forest after = joins.forest();
    Forest& before = alone;
    for (size_t k = joinedCount; k < openings.size(); ++k) {
      after.join(openings[k]);
      before.join(openings[k]);
      EXPECT_EQ(after.isJoined(), before.isJoined()) << "after opening " << k;
    }
    after.finish(1);
    before.finish(1);
    EXPECT_EQ(banded.parent, one.parent);
    EXPECT_EQ(banded.rank, one.rank);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace maze::testing
