// The look-ahead driver: openings taken ahead of their joins, on grids too large for the cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "maze/detail/generator_core.h"
#include "maze/detail/opening.h"
#include "maze/detail/prefetch.h"
#include "maze/detail/taken_ring.h"
#include "maze/draws.h"

namespace maze::detail {

// Which cell an opening takes depends on the grid and the draws alone, never on the forest, so
// only the end test has to wait for the joins. The driver takes openings up to kOpeningsAhead
// ahead of their joins, fetching the forest entries that each join will read while the openings
// before it are joined, and, while most draws open the cell they name, the grid words of the
// draws ahead. The openings taken past the end are undone (TakenRing): their cells close again,
// and the draws are set back to where the last join left them. The grid, the forest and the
// draws end exactly as the core's run() leaves them.
template <class Core>
requires PeekingSource<typename Core::Source>
class LookAhead {
 public:
  // Openings taken ahead of their joins.
  static constexpr size_t kOpeningsAhead = 16;
  // How many joins ahead what each join reads first is fetched: its own and its neighbours'
  // lines as it is taken (so as many joins ahead as the ring holds besides the next one to
  // join), and the parents of its open neighbours later. No grandparents.
  static constexpr JoinsAhead kJoinsAhead{
      .lines = kOpeningsAhead - 1, .parents = 10, .grandparents = 0};
  static_assert(kJoinsAhead.grandparents == 0 && kJoinsAhead.parents < kOpeningsAhead);
  explicit LookAhead(Core& core) : core_(core), fetchGridAhead_(core) {}

  void run() {
    TakenRing<Core> ring(core_, kOpeningsAhead, kOpeningsAhead);
    uint64_t takenCount = 0;
    uint64_t joinedCount = 0;
    const auto beforeDraws = [this] { fetchGridAhead_(); };
    while (!core_.isJoined()) {
      // With every cell open the last join joins all, so no opening is taken past that.
      while (takenCount - joinedCount < kOpeningsAhead && core_.grid().closedCount() > 0) {
        const Opening opening = core_.takeOne(beforeDraws);
        ring.take(core_, takenCount++, opening);
        fetchLines(core_.forest(), opening);
      }
      if (takenCount - joinedCount > kJoinsAhead.parents)
        fetchParents(core_.forest(), ring[joinedCount + kJoinsAhead.parents].opening);
      core_.join(ring[joinedCount++].opening);
    }
    ring.undoPast(core_, takenCount, joinedCount);
    core_.finish();
  }

 private:
  Core& core_;
  GridPrefetch<Core> fetchGridAhead_;
};

}  // namespace maze::detail
