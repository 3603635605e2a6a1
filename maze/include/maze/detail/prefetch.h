// Fetching ahead what the openings and the joins are about to read, for the drivers of large
// grids.
#pragma once

#include <cstdint>

#include "maze/detail/generator_core.h"
#include "maze/detail/neighbourhood.h"
#include "maze/detail/run_plan.h"
#include "maze/draws.h"

namespace maze::detail {

// The fetching helpers are always inlined: on its own, a function that only prefetches counts
// as one without effects, and the compiler drops the calls.

// While more than an eighth of the cells are acceptable, most draws open the cell they name:
// called before an opening's draws, fetches the grid words that the draws up to kDrawsAhead on
// will read: the cell's flag, and the open states of the cell and of the cells above and below.
// The flags that an opening clears in the rows above and below are read only for those cells,
// fewer than one an opening: their words are fetched too only on grids whose packed words lie
// far beyond the cache, where a miss costs more than fetching them for every draw.
template <class Core>
class GridPrefetch {
 public:
  static constexpr uint64_t kDrawsAhead = 12;

  explicit GridPrefetch(const Core& core)
      : core_(core),
        drawFetchAcceptableCells_(drawFetchAcceptableCells(core.cellCount())),
        fetchRowFlags_(fetchesRowFlags(core.rows(), core.cols())) {}

  [[gnu::always_inline]] void operator()() {
    if (core_.grid().acceptableCount() <= drawFetchAcceptableCells_) return;
    const uint64_t drawCount = core_.counts().draws;
    const uint64_t until = drawCount + kDrawsAhead;
    const int32_t cols = core_.cols();
    const int32_t cellCount = core_.cellCount();
    for (uint64_t at = fetchedUntil_ > drawCount ? fetchedUntil_ : drawCount; at < until; ++at) {
      const uint32_t r = core_.drawRange().remainder(
          static_cast<uint32_t>(core_.draws().peek(static_cast<size_t>(at - drawCount))));
      const auto cell = static_cast<int32_t>(r) + 1;
      core_.fetchWordsOf(cell);
      if (fetchRowFlags_) {
        // The flags of the cells above and below, at their remainders (cell 0 has none: the
        // first flag's word is fetched for it).
        const int32_t above = cell >= cols ? cell - cols : cell;
        const int32_t below = cell < cellCount - cols ? cell + cols : cell;
        core_.grid().fetchFlagAt(static_cast<uint32_t>(above > 0 ? above - 1 : 0));
        core_.grid().fetchFlagAt(static_cast<uint32_t>(below - 1));
      }
    }
    fetchedUntil_ = until;
  }

 private:
  const Core& core_;
  // Above this many acceptable cells (run_plan.h's drawFetchAcceptableCells), the grid words
  // are fetched.
  int32_t drawFetchAcceptableCells_;
  bool fetchRowFlags_;         // the flags of the rows above and below are fetched too
  uint64_t fetchedUntil_ = 0;  // the grid words of the draws before this one are fetched
};

// The forest lines that joining the opening reads first: its own and its open neighbours'
// (those left and right mostly share the opened cell's lines).
[[gnu::always_inline]] inline void fetchLines(const Forest& forest, const Opening& opening) {
  const int32_t i = opening.index;
  __builtin_prefetch(forest.entries() + i);
  if ((opening.neighbours & kUp) != 0) __builtin_prefetch(forest.entries() + i - forest.cols());
  if ((opening.neighbours & kDown) != 0) __builtin_prefetch(forest.entries() + i + forest.cols());
}

// The entries that the opening's open neighbours' parents are, as the forest stands: mostly the
// roots that the joins look up. Needs the neighbours' own lines fetched a while before.
[[gnu::always_inline]] inline void fetchParents(const Forest& forest, const Opening& opening) {
  for (uint32_t joined = kJoinedNeighbours[opening.neighbours]; joined != 0; joined &= joined - 1) {
    const int32_t up = forest.entries()[forest.neighbourAt(opening.index, joined)];
    if (up >= 0) __builtin_prefetch(forest.entries() + up);
  }
}

// The entries one step further up: the parents of those parents, as the forest stands. A join
// reads a neighbour's entry, its parent's and its grandparent's; late in a large grid's run a
// third of the open neighbours lie three or more steps below their roots, where the
// grandparent's entry is no root's, mostly not in cache. Needs the parents fetched a while
// before.
[[gnu::always_inline]] inline void fetchGrandparents(const Forest& forest, const Opening& opening) {
  const int32_t* const entries = forest.entries();
  for (uint32_t joined = kJoinedNeighbours[opening.neighbours]; joined != 0; joined &= joined - 1) {
    const int32_t up = entries[forest.neighbourAt(opening.index, joined)];
    if (up < 0) continue;
    const int32_t upUp = entries[up];
    if (upUp >= 0) __builtin_prefetch(entries + upUp);
  }
}

// How many joins ahead a run of joins in order fetches what each of them reads first: its
// forest lines, then the parents of its open neighbours, then those parents' parents
// (grandparents 0: not fetched).
struct JoinsAhead {
  uint64_t lines;
  uint64_t parents;
  uint64_t grandparents;
};

// For the joiner's joins while the sets are of every size: over all of a run's joins, fetching
// the grandparents costs more than it saves.
inline constexpr JoinsAhead kJoinerJoinsAhead{.lines = 40, .parents = 16, .grandparents = 0};
// For joins that mostly meet the grid's largest sets, whose paths are the longest: the joiner's
// last joins (after the deciders' bands, into sets grown over most of the grid, a third of whose
// neighbours lie three or more steps below their roots) and the taker's edge joins.
inline constexpr JoinsAhead kJoinsIntoLargeSetsAhead{
    .lines = 40, .parents = 20, .grandparents = 10};

// Before the join of opening k of the `count` in hand (openingAt(j) gives opening j), fetches
// what the joins of the later ones will read, as kAhead says.
template <JoinsAhead kAhead, class OpeningAt>
[[gnu::always_inline]] inline void fetchAhead(const Forest& forest, uint64_t k, uint64_t count,
                                              const OpeningAt& openingAt) {
  static_assert(kAhead.lines > 0 && kAhead.parents > 0);
  if (k + kAhead.lines < count) fetchLines(forest, openingAt(k + kAhead.lines));
  if (k + kAhead.parents < count) fetchParents(forest, openingAt(k + kAhead.parents));
  if constexpr (kAhead.grandparents > 0) {
    if (k + kAhead.grandparents < count)
      fetchGrandparents(forest, openingAt(k + kAhead.grandparents));
  }
}

// Joins opening k of the `count` in hand after fetchAhead(), and makes the end test: true once
// the first and the last cell are joined.
template <JoinsAhead kAhead, class OpeningAt>
[[gnu::always_inline]] inline bool joinFetchingAhead(Forest& forest, uint64_t k, uint64_t count,
                                                     const OpeningAt& openingAt) {
  fetchAhead<kAhead>(forest, k, count, openingAt);
  forest.join(openingAt(k));
  return forest.isJoined();
}

}  // namespace maze::detail
