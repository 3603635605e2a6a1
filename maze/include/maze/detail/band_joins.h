// The joins of a grid of one row or one column, made band by band on several threads at once.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "maze/detail/cell_bitmap.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/neighbourhood.h"
#include "maze/detail/shares.h"
#include "maze/detail/waiting.h"

namespace maze::detail {

// On a grid of one row or one column, a cell's neighbours are the cells just before and after it,
// so every set of the forest is a run of consecutive open cells, and a join reads and writes the
// entries of the runs that it merges and nothing else. Joins of different runs commute: the
// forest ends the same whatever order they come in, as long as the joins of each run come in
// the order of the openings. So the cells are cut into bands, and each band's openings are joined
// in their order on band t's thread: against its own bitmap of the cells open so far,
// a join whose merged run lies inside the band, clear of its first and its last cell, touches
// nothing that another band's join can.
//
// The others, edge joins, may merge a run that reaches into the next band. Before one, the band
// waits until each band that its run may reach has joined every opening before it; edge joins
// are made one at a time, on one forest, with the end test after each, as joining one at a time
// makes it. Only an edge join changes a run that touches a band's first or last cell, so once a
// band has joined everything before an opening, its edge runs stand as that opening finds them.
class BandJoins {
 public:
  // The bands' openings come with positions, increasing in the order of the openings; band t is
  // cells bandSize x t .. bandSize x (t+1) - 1 (the last one fewer). Needs rows == 1 or cols == 1.
  // Band t's thread: the one thread at a time that joins its openings, each one's work published
  // to the next by the caller (ParallelOpenings: the decider that claims the band's joins of a
  // window, once every task of the window before is).
  // Once *stop holds (if given), a band that waits for another stops waiting, and its join
  // fails: the other band's decider may have ended. Whoever sets *stop then calls wake().
  BandJoins(const Forest& forest, int32_t cellCount, int32_t bandSize, int bands,
            const std::atomic<bool>* stop = nullptr)
      : edgeForest_(forest), stop_(stop) {
    for (int t = 0; t < bands; ++t) {
      const CellRange cells = bandCells(cellCount, bandSize, t);
      bands_.push_back(std::make_unique<Band>(forest, cells.first, cells.end));
    }
  }

  // The cells open as the grid stands, before any of the openings to join: on band t's thread,
  // before it joins anything, and before any other cell of the band opens. The band's bitmap has
  // its pages mapped there (CellBitmap::mapPages).
  template <class Grid>
  void start(int t, const Grid& grid) {
    Band& band = *bands_[static_cast<size_t>(t)];
    band.open.mapPages();
    for (int32_t k = band.first; k < band.end; ++k) {
      if (grid.isOpen(k)) band.open.set(k);
    }
    if (band.end > band.first) {
      const std::lock_guard<std::mutex> lock(edgeMutex_);
      if (band.open.test(band.first))
        band.openFromFirst = band.open.runEnd(band.first) - band.first + 1;
      if (band.open.test(band.end - 1))
        band.openToLast = band.end - band.open.runStart(band.end - 1);
    }
  }

  // Joins an opening of band t's cells, at `position`, on band t's thread. False, with the join
  // unfinished, once told to stop.
  bool join(int t, const Opening& opening, uint64_t position) {
    Band& band = *bands_[static_cast<size_t>(t)];
    const int32_t i = opening.index;
    const uint32_t joined = kJoinedNeighbours[opening.neighbours];
    const bool lowerOpen = (joined & kLowerJoins) != 0;
    const bool higherOpen = (joined & kHigherJoins) != 0;
    // The run that the join makes, within the band.
    const int32_t low = !lowerOpen || i == band.first ? i : band.open.runStart(i - 1);
    const int32_t high = !higherOpen || i == band.end - 1 ? i : band.open.runEnd(i + 1);
    band.open.set(i);
    if (low > band.first && high < band.end - 1) {
      band.forest.join(opening);
    } else if (!joinAtEdge(t, opening, position, {low, high, lowerOpen, higherOpen})) {
      return false;
    }
    advanceQuietly(band, position + 1);
    return true;
  }

  // Reads what joining `count` openings of band t reads first, all at once, before the band
  // joins them: the forest entries of their cells and the bitmap words around them. The misses
  // overlap, where fetching each opening's lines a while before its join left most of them to
  // stall the join. Until its join, an opened cell is a set of its own, whose entry no other
  // band's join reads or writes. (Not the neighbours' parents: reading a neighbour's entry
  // early could meet another band's edge join writing it.) On band t's thread.
  void touch(int t, const Opening* openings, size_t count) {
    Band& band = *bands_[static_cast<size_t>(t)];
    const int32_t* const entries = band.forest.entries();
    int64_t sum = 0;
    for (size_t k = 0; k < count; ++k) {
      const int32_t i = openings[k].index;
      sum += entries[i];
      sum += band.open.test(i);
    }
    band.touched = sum;
  }

  // Band t has joined all of its openings before `position`. On band t's thread.
  void reached(int t, uint64_t position) { advance(*bands_[static_cast<size_t>(t)], position); }

  // Wakes the bands that wait for another, once *stop holds. Any thread.
  void wake() {
    for (const std::unique_ptr<Band>& band : bands_) band->advanced.ring();
  }

  // The forest of the edge joins, with the end test's state, once every band is done. On the
  // taker, once the deciders have stopped.
  const Forest& forest() const { return edgeForest_; }

 private:
  // The joined neighbours (kJoinedNeighbours bits) before and after a cell in index order:
  // up or left, and down or right.
  static constexpr uint32_t kLowerJoins = 1 | 4;
  static constexpr uint32_t kHigherJoins = 2 | 8;

  struct alignas(64) Band {
    Band(const Forest& bandForest, int32_t bandFirst, int32_t bandEnd)
        : first(bandFirst),
          end(bandEnd),
          open(bandFirst, bandEnd - bandFirst),
          forest(bandForest) {}
    int32_t first;  // cells first .. end-1
    int32_t end;
    CellBitmap open;  // the band's cells open so far, in the joins' order
    Forest forest;    // the band's own copy, for the joins inside it
    // The open runs from the first cell and to the last, in cells: written by the band's edge
    // joins, read by the others', under the edge joins' lock.
    int32_t openFromFirst = 0;
    int32_t openToLast = 0;
    int64_t touched = 0;         // what touch() read, kept so that the reads stay
    uint32_t quietAdvances = 0;  // joins since the band's bell last rang
    // Every opening of the band before this position is joined: written by the band's thread
    // with release (advance()), publishing its edge runs as they stand; acquired by the other
    // bands' threads before an edge join (awaitProgress()), which wait on `advanced`.
    alignas(64) std::atomic<uint64_t> progress{0};
    Doorbell advanced;
  };

  static void advance(Band& band, uint64_t position) {
    band.progress.store(position, std::memory_order_release);
    band.quietAdvances = 0;
    band.advanced.ring();
  }

  // The advance after a join. A ring is an atomic add, which waits for every store of the join
  // before it to reach the cache; so while the CPUs are not crowded, the bell is rung after
  // every kJoinsBetweenRings joins only, and always before the band can wait itself (an edge
  // join) and at the window's end (reached()). A band that waits for another then spins long,
  // looking at its progress, and sleeps only after that: asleep, it wakes at most
  // kJoinsBetweenRings joins late. On crowded CPUs waits sleep soon, and the band that they wait
  // for may lose its CPU before its next ring: there every join rings.
  static void advanceQuietly(Band& band, uint64_t position) {
    if (++band.quietAdvances < kJoinsBetweenRings && !Crowding::crowded()) {
      band.progress.store(position, std::memory_order_release);
    } else {
      advance(band, position);
    }
  }
  static constexpr uint32_t kJoinsBetweenRings = 64;

  // A join's merged run, within its band, and which of the opened cell's neighbours are open.
  struct Run {
    int32_t low;
    int32_t high;
    bool lowerOpen;
    bool higherOpen;
  };

  // Band t's edge join of `opening` at `position`: once every band that the merged run may reach
  // has joined everything before it, under the lock. False, with nothing joined, once told to
  // stop.
  bool joinAtEdge(int t, const Opening& opening, uint64_t position, const Run& run) {
    Band& band = *bands_[static_cast<size_t>(t)];
    advance(band, position);
    const int last = static_cast<int>(bands_.size()) - 1;
    // The run reaches the band below if it holds the band's first cell and the cell before that
    // is open: either it is the opened cell's neighbour, or the band below says so once it has
    // joined all before this opening. Through a band wholly open, it reaches the next one too.
    if (run.low == band.first && t > 0 && (opening.index > band.first || run.lowerOpen)) {
      for (int k = t - 1;; --k) {
        if (!awaitProgress(k, position)) return false;
        const std::lock_guard<std::mutex> lock(edgeMutex_);
        const Band& below = *bands_[static_cast<size_t>(k)];
        if (k == 0 || below.openToLast < below.end - below.first) break;
      }
    }
    if (run.high == band.end - 1 && t < last && (opening.index < band.end - 1 || run.higherOpen)) {
      for (int k = t + 1;; ++k) {
        if (!awaitProgress(k, position)) return false;
        const std::lock_guard<std::mutex> lock(edgeMutex_);
        const Band& above = *bands_[static_cast<size_t>(k)];
        if (k == last || above.openFromFirst < above.end - above.first) break;
      }
    }
    const std::lock_guard<std::mutex> lock(edgeMutex_);
    edgeForest_.join(opening);
    // As joining one at a time makes it after every join. It never holds here: while the bands
    // join, some cell between the first and the last is still closed.
    (void)edgeForest_.isJoined();
    if (run.low == band.first) band.openFromFirst = run.high - band.first + 1;
    if (run.high == band.end - 1) band.openToLast = band.end - run.low;
    return true;
  }

  // Waits until band k has joined everything before `position`; false once told to stop.
  bool awaitProgress(int k, uint64_t position) const {
    const Band& band = *bands_[static_cast<size_t>(k)];
    bool stopped = false;
    band.advanced.await(
        [&] {
          stopped = stop_ != nullptr && stop_->load(std::memory_order_acquire);
          return stopped || band.progress.load(std::memory_order_acquire) >= position;
        },
        kSpinThenSleep);
    return !stopped;
  }

  std::vector<std::unique_ptr<Band>> bands_;
  std::mutex edgeMutex_;
  Forest edgeForest_;  // the edge joins', with the end test's state
  const std::atomic<bool>* stop_;
};

}  // namespace maze::detail
