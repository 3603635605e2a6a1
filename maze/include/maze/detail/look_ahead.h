// The look-ahead driver: openings taken ahead of their joins, on grids too large for the cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maze/detail/generator_core.h"
#include "maze/draws.h"

namespace maze::detail {

// Which cell an opening takes depends on the grid and the draws alone, never on the forest, so
// only the end test has to wait for the joins. The driver takes openings up to kOpeningsAhead
// ahead of their joins, fetching the forest entries that each join will read while the openings
// before it are joined, and, while most draws open the cell they name, the grid words of the
// draws ahead. The openings taken past the end are undone: their cells close again, and the
// draws are set back to where the last join left them, from a snapshot taken every
// kOpeningsAhead openings and the count of draws since. The grid, the forest and the draws end
// exactly as the core's run() leaves them.
template <PeekingSource Draws>
class LookAhead {
 public:
  using Core = Generator<Draws>;
  using Opening = typename Core::Opening;

  // Openings taken ahead of their joins.
  static constexpr size_t kOpeningsAhead = 16;
  // How many openings before its join an opening's parents are fetched (its own and its
  // neighbours' lines are fetched when it is taken).
  static constexpr size_t kParentsAhead = 10;
  // How many draws ahead the grid words of a draw are fetched.
  static constexpr uint64_t kDrawsAhead = 12;

  explicit LookAhead(Core& core) : core_(core), denseAcceptableCount_(core.cellCount() / 8) {}

  void run() {
    struct Pending {
      Opening opening;
      uint64_t drawsAfter;  // draws made once the opening was taken
    };
    Pending pending[kOpeningsAhead] = {};
    struct Snapshot {
      Draws draws;
      uint64_t drawCount;
    };
    // Snapshots after 0, 16, 32, ... openings taken, the latest two kept.
    Snapshot snapshots[2] = {{core_.draws(), 0}, {core_.draws(), 0}};
    size_t takenCount = 0;
    size_t joinedCount = 0;
    const auto beforeDraws = [this] { fetchGridAhead(); };
    while (!core_.isJoined()) {
      // With every cell open the last join joins all, so no opening is taken past that.
      while (takenCount - joinedCount < kOpeningsAhead && core_.grid().closedCount() > 0) {
        Pending& next = pending[takenCount++ % kOpeningsAhead];
        next.opening = core_.takeOne(beforeDraws);
        next.drawsAfter = core_.counts().draws;
        fetchLines(next.opening);
        if (takenCount % kOpeningsAhead == 0)
          snapshots[takenCount / kOpeningsAhead % 2] = {core_.draws(), core_.counts().draws};
      }
      if (takenCount - joinedCount > kParentsAhead)
        fetchParents(pending[(joinedCount + kParentsAhead) % kOpeningsAhead].opening);
      core_.join(pending[joinedCount++ % kOpeningsAhead].opening);
    }
    if (takenCount > joinedCount) {
      for (size_t k = joinedCount; k < takenCount; ++k)
        core_.undo(pending[k % kOpeningsAhead].opening);
      // The latest snapshot at or before the last join: no more than 2 kOpeningsAhead back.
      const Snapshot& from = snapshots[joinedCount / kOpeningsAhead % 2];
      core_.rewind(from.draws, from.drawCount,
                   pending[(joinedCount - 1) % kOpeningsAhead].drawsAfter);
    }
    core_.finish();
  }

 private:
  // While more than an eighth of the cells are acceptable, most draws open the cell they name:
  // fetches the grid words that the draws up to kDrawsAhead on will read, the cell's and those
  // of the rows above and below.
  void fetchGridAhead() {
    if (core_.grid().acceptableCount() <= denseAcceptableCount_) return;
    const uint64_t drawCount = core_.counts().draws;
    const uint64_t until = drawCount + kDrawsAhead;
    const int32_t cols = core_.cols();
    const int32_t cellCount = core_.cellCount();
    for (uint64_t at = gridFetchedUntil_ > drawCount ? gridFetchedUntil_ : drawCount; at < until;
         ++at) {
      const int32_t cell = core_.cellOf(core_.draws().peek(static_cast<size_t>(at - drawCount)));
      const int32_t above = cell >= cols ? cell - cols : cell;
      const int32_t below = cell < cellCount - cols ? cell + cols : cell;
      for (const int32_t k : {cell, above, below}) core_.grid().fetchWordsOf(k);
    }
    gridFetchedUntil_ = until;
  }

  // The fetching helpers are always inlined: on its own, a function that only prefetches counts
  // as one without effects, and the compiler drops the calls.

  // The forest lines that joining the opening reads first: its own and its open neighbours'
  // (those left and right mostly share the opened cell's lines).
  [[gnu::always_inline]] void fetchLines(const Opening& opening) const {
    const int32_t i = opening.index;
    __builtin_prefetch(core_.parent() + i);
    __builtin_prefetch(core_.rank() + i);
    if ((opening.neighbours & kUp) != 0) __builtin_prefetch(core_.parent() + i - core_.cols());
    if ((opening.neighbours & kDown) != 0) __builtin_prefetch(core_.parent() + i + core_.cols());
  }

  // The entries that the opening's open neighbours' parents are, as the forest stands: mostly
  // the roots that the joins look up.
  [[gnu::always_inline]] void fetchParents(const Opening& opening) const {
    int32_t cells[4];
    const int count = core_.neighboursOf(opening, cells);
    for (int n = 0; n < count; ++n) {
      const int32_t up = core_.parent()[cells[n]];
      __builtin_prefetch(core_.parent() + up);
      __builtin_prefetch(core_.rank() + up);
    }
  }

  Core& core_;
  int32_t denseAcceptableCount_;   // above this many acceptable cells, the grid words are fetched
  uint64_t gridFetchedUntil_ = 0;  // the grid words of the draws before this one are fetched
};

}  // namespace maze::detail
