// The joins of the openings, made band by band where a set lies inside one band.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "maze/detail/cell_bitmap.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/in_order.h"
#include "maze/detail/neighbourhood.h"
#include "maze/detail/prefetch.h"
#include "maze/detail/shares.h"

namespace maze::detail {

// A join reads and writes the entries of the sets that it merges and nothing else, so joins of
// different sets commute: the forest ends as joining one at a time leaves it as long as the
// joins that meet each set come in the order of the openings. The cells are cut into bands of
// consecutive indices, each a few rows or more; a band's edge cells are its first and its last
// row's worth of cells (one cell on a grid of one row), the ones with a neighbour in another
// band. A set that holds an edge cell of any band is an edge set; the others each lie inside
// one band, and only that band's openings can meet them.
//
// So each band's openings are gone through in their order, a window of them at a time, on band
// t's thread (one thread at a time, each one's work published to the next by the caller: in
// ParallelOpenings, the decider that claims the band's joins of a window). An opening whose
// cell is no edge cell and whose open neighbours all lie in sets inside the band is joined there
// and then. The others, edge joins, are kept: once every band is done with the window, the taker
// makes them all, in the order of the openings, with the end test after each, on a forest that
// no band's thread touches meanwhile.
// That is the order that joining one at a time gives every edge set, since the band joins meet
// none of them; and it needs the end test nowhere else, since the first and the last cell are
// edge cells, whose sets only edge joins change.
//
// A band tells an edge set by its root: the root of a set inside the band is a cell of the band
// that the band has not marked. A band marks each cell that an edge join of its own opens, and
// the root of each set inside the band that such a join will merge, as it keeps the join; every
// edge set's root is then marked in its band, and stays so whatever the edge joins make of it.
// Until the taker makes the window's edge joins, the sets that they merge stand apart
// in the forest, marked, as the joins found them; the band joins neither read nor write them,
// and the bands only read the edge sets, which nothing writes while the bands go through a
// window.
//
// When an edge join finds the first and the last cell joined, the band joins that came after it
// are taken back: each band keeps what its joins of the window overwrote.
class LocalJoins {
 public:
  // Band t is cells bandSize x t .. bandSize x (t+1) - 1 (the last one fewer), each at least
  // three rows long (three cells on a grid of one row). Needs no opening joined yet, so that
  // only the first and the last cell are open. It serves any grid; the deciders take it on grids
  // of many rows only, thin ones taking BandJoins, and its test holds it to thin ones too.
  LocalJoins(const Forest& forest, int32_t rows, int32_t cellCount, int32_t bandSize, int bands)
      : edgeForest_(forest) {
    // How far a cell's neighbours lie from it in cell indices, at most.
    const int32_t cols = rows > 1 ? forest.cols() : 1;
    for (int t = 0; t < bands; ++t) {
      const CellRange cells = bandCells(cellCount, bandSize, t);
      bands_.push_back(std::make_unique<Band>(forest, cells.first, cells.end, cols));
    }
    // Each a set of its own, an edge cell, and open.
    for (const int32_t cell : {0, cellCount - 1}) {
      for (const std::unique_ptr<Band>& band : bands_) {
        if (band->holds(cell)) band->marked.set(cell);
      }
    }
  }
  LocalJoins(const LocalJoins&) = delete;
  LocalJoins& operator=(const LocalJoins&) = delete;

  // Has the system back the pages of band t's bitmap now (CellBitmap::mapPages): on the thread
  // that starts the band, before any thread joins its openings.
  void mapPages(int t) { bands_[static_cast<size_t>(t)]->marked.mapPages(); }

  // Band t begins a window of its openings, on band t's thread: the taker has made the
  // edge joins of the window before.
  void beginWindow(int t) {
    Band& band = *bands_[static_cast<size_t>(t)];
    band.log.clear();
    band.joins.clear();
    band.edges.clear();
  }

  // Joins an opening of band t's cells, at `position`, on band t's thread, or keeps it for the
  // taker.
  void join(int t, const Opening& opening, uint64_t position) {
    Band& band = *bands_[static_cast<size_t>(t)];
    const int32_t i = opening.index;
    const uint32_t joined = kJoinedNeighbours[opening.neighbours];
    const int32_t* const entries = band.forest.entries();
    bool edge = static_cast<uint32_t>(i - band.innerFirst) >= band.innerCount;
    // The roots of the sets inside the band that the join merges.
    std::array<int32_t, 4> roots{};
    size_t inside = 0;
    for (uint32_t bits = joined; bits != 0; bits &= bits - 1) {
      const int32_t neighbour = band.forest.neighbourAt(i, bits);
      // Only an edge cell has neighbours in another band: edge cells, whose sets are edge sets.
      if (!band.holds(neighbour)) continue;
      int32_t root = neighbour;
      while (entries[root] >= 0) root = entries[root];
      if (band.holds(root) && !band.marked.test(root)) {
        roots[inside++] = root;
      } else {
        edge = true;
      }
    }
    if (!edge) {
      band.joins.push_back({position, band.log.size()});
      band.forest.join(opening);
      return;
    }
    band.marked.set(i);
    for (size_t k = 0; k < inside; ++k) band.marked.set(roots[k]);
    band.edges.push_back({position, opening});
  }

  // How many joins ahead a band's joins fetch what each of them reads first: its forest lines,
  // then the parents of its open neighbours in the band and their marks.
  static constexpr JoinsAhead kBandJoinsAhead{.lines = 24, .parents = 10, .grandparents = 0};
  static_assert(kBandJoinsAhead.grandparents == 0, "the band joins fetch no grandparents");

  // Before the join of opening k of the `count` in openings, of band t, on band t's thread:
  // fetches what the joins of the later ones will read, as kBandJoinsAhead says. It reads no
  // entry of another band's cell: that band may be joining it.
  [[gnu::always_inline]] void fetchAhead(int t, const Opening* openings, size_t k,
                                         size_t count) const {
    if (k + kBandJoinsAhead.lines < count) fetchLinesOf(openings[k + kBandJoinsAhead.lines]);
    if (k + kBandJoinsAhead.parents < count)
      fetchParentsOf(t, openings[k + kBandJoinsAhead.parents]);
  }

  // On the taker, once every band is done with the window: its edge joins, in order,
  // with the end test after each. Gives the position of the one that finds the first and the
  // last cell joined, if one does; the band joins after it are then taken back.
  std::optional<uint64_t> joinEdges() {
    merged_.clear();
    forEachInOrder(
        bands_.size(), [this](size_t b) { return bands_[b]->edges.size(); },
        [this](size_t b, size_t k) { return bands_[b]->edges[k].position; },
        [this](size_t b, size_t k) { merged_.push_back(bands_[b]->edges[k]); }, heads_);
    const size_t count = merged_.size();
    const auto openingAt = [this](uint64_t k) { return merged_[k].opening; };
    for (size_t k = 0; k < count; ++k) {
      if (joinFetchingAhead<kJoinsIntoLargeSetsAhead>(edgeForest_, k, count, openingAt)) {
        const uint64_t end = merged_[k].position;
        for (const std::unique_ptr<Band>& band : bands_) band->undoAfter(end);
        return end;
      }
    }
    return std::nullopt;
  }

  // How many edge joins the last window had. On the taker, after joinEdges().
  size_t edgeCount() const { return merged_.size(); }

  // The forest of the edge joins, with the end test's state, once every band is done. On the
  // taker.
  const Forest& forest() const { return edgeForest_; }

 private:
  // fetchAhead()'s two steps.
  [[gnu::always_inline]] void fetchLinesOf(const Opening& opening) const {
    fetchLines(edgeForest_, opening);
  }
  [[gnu::always_inline]] void fetchParentsOf(int t, const Opening& opening) const {
    const Band& band = *bands_[static_cast<size_t>(t)];
    const int32_t* const entries = band.forest.entries();
    for (uint32_t joined = kJoinedNeighbours[opening.neighbours]; joined != 0;
         joined &= joined - 1) {
      const int32_t neighbour = band.forest.neighbourAt(opening.index, joined);
      if (!band.holds(neighbour)) continue;
      const int32_t up = entries[neighbour];
      if (up >= 0) __builtin_prefetch(entries + up);
      const int32_t marked = up >= 0 && band.holds(up) ? up : neighbour;
      band.marked.fetch(marked);
    }
  }

  struct Edge {
    uint64_t position;
    Opening opening;
  };
  // A band join, and where its writes begin in the band's log.
  struct Joined {
    uint64_t position;
    size_t logStart;
  };

  struct alignas(64) Band {
    Band(const Forest& shared, int32_t bandFirst, int32_t bandEnd, int32_t cols)
        : innerFirst(bandFirst + cols),
          innerCount(static_cast<uint32_t>(std::max(bandEnd - bandFirst - 2 * cols, 0))),
          marked(bandFirst, bandEnd - bandFirst),
          forest(shared, &log) {}
    bool holds(int32_t cell) const { return marked.holds(cell); }
    // Takes back the window's joins after `position`, the latest first.
    void undoAfter(uint64_t position) {
      const auto after =
          std::upper_bound(joins.begin(), joins.end(), position,
                           [](uint64_t at, const Joined& join) { return at < join.position; });
      if (after == joins.end()) return;
      const size_t start = after->logStart;
      forest.undo(log.data() + start, log.size() - start);
      log.resize(start);
      joins.erase(after, joins.end());
    }

    int32_t innerFirst;  // the cells that are no edge cells: innerFirst .. +innerCount-1
    uint32_t innerCount;
    CellBitmap marked;             // the band's marked cells, over the band's cells
    std::vector<ForestWrite> log;  // what the window's band joins overwrote
    LoggedForest forest;           // the band's own copy, its writes logged
    std::vector<Joined> joins;     // the window's band joins
    std::vector<Edge> edges;       // the window's edge joins, kept
  };

  std::vector<std::unique_ptr<Band>> bands_;
  Forest edgeForest_;  // the edge joins', with the end test's state
  std::vector<Edge> merged_;
  std::vector<size_t> heads_;
};

}  // namespace maze::detail
