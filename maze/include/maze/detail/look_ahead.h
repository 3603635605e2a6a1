// The look-ahead driver: openings taken ahead of their joins, on grids too large for the cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maze/detail/generator_core.h"
#include "maze/detail/opening.h"
#include "maze/detail/prefetch.h"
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
template <class Core>
requires PeekingSource<typename Core::Source>
class LookAhead {
 public:
  // Openings taken ahead of their joins.
  static constexpr size_t kOpeningsAhead = 16;
  // How many openings before its join an opening's parents are fetched (its own and its
  // neighbours' lines are fetched when it is taken).
  static constexpr size_t kOpeningsAheadForParents = 10;
  explicit LookAhead(Core& core) : core_(core), fetchGridAhead_(core) {}

  void run() {
    Taken pending[kOpeningsAhead] = {};  // taken, not yet joined
    using Snapshot = typename Core::DrawsSnapshot;
    // Snapshots after 0, 16, 32, ... openings taken, the latest two kept.
    Snapshot snapshots[2] = {core_.drawsSnapshot(), core_.drawsSnapshot()};
    size_t takenCount = 0;
    size_t joinedCount = 0;
    const auto beforeDraws = [this] { fetchGridAhead_(); };
    while (!core_.isJoined()) {
      // With every cell open the last join joins all, so no opening is taken past that.
      while (takenCount - joinedCount < kOpeningsAhead && core_.grid().closedCount() > 0) {
        Taken& next = pending[takenCount++ % kOpeningsAhead];
        next.opening = core_.takeOne(beforeDraws);
        next.drawsAfter = core_.counts().draws;
        fetchLines(core_.forest(), next.opening);
        if (takenCount % kOpeningsAhead == 0)
          snapshots[takenCount / kOpeningsAhead % 2] = core_.drawsSnapshot();
      }
      if (takenCount - joinedCount > kOpeningsAheadForParents)
        fetchParents(core_.forest(),
                     pending[(joinedCount + kOpeningsAheadForParents) % kOpeningsAhead].opening);
      core_.join(pending[joinedCount++ % kOpeningsAhead].opening);
    }
    if (takenCount > joinedCount) {
      for (size_t k = joinedCount; k < takenCount; ++k)
        core_.undo(pending[k % kOpeningsAhead].opening);
      // The latest snapshot at or before the last join: no more than 2 kOpeningsAhead back.
      core_.rewind(snapshots[joinedCount / kOpeningsAhead % 2],
                   pending[(joinedCount - 1) % kOpeningsAhead].drawsAfter);
    }
    core_.finish();
  }

 private:
  Core& core_;
  GridPrefetch<Core> fetchGridAhead_;
};

}  // namespace maze::detail
