// Openings taken ahead of their joins, and the undoing of those past the end.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "maze/detail/opening.h"

namespace maze::detail {

// The openings taken ahead of their joins, in order, in a ring of ringSize (a power of two), with
// a snapshot of the draws after every snapshotEvery openings (a power of two, at most ringSize).
// When the joins find the end after `joined` of `taken` openings, undoPast() takes back the
// openings after it and sets the draws back to where it left them: from the latest snapshot at or
// before it, and the count of draws made once it was taken. Enough snapshots are kept that the
// one wanted is never overwritten while the taker is fewer than ringSize openings past the last
// join.
//
// The look-ahead and the pipeline keep their openings ahead in one. The deciders hand theirs on
// a window at a time, each window with a snapshot from before it (ParallelOpenings): the
// pipeline writes those into the ring itself (operator[]), and keeps the window's snapshot for
// them (keepSnapshots()).
//
// Its methods are the taker's, the thread that takes the openings; another thread reads the
// entries only through a View, of those that the taker has published to it (the pipeline's
// joiner: Pipeline::takenCount_).
template <class Core>
class TakenRing {
 public:
  using Snapshot = typename Core::DrawsSnapshot;

  // The ring's entries, for a thread that reads them: opening k at openingAt(k).
  struct View {
    const Taken* entries;
    uint64_t mask;
    [[gnu::always_inline]] const Opening& openingAt(uint64_t k) const {
      return entries[k & mask].opening;
    }
  };

  TakenRing(const Core& core, uint64_t ringSize, uint64_t snapshotEvery)
      : entries_(std::make_unique<Taken[]>(ringSize)),
        mask_(ringSize - 1),
        snapshotEvery_(snapshotEvery),
        snapshotShift_(std::countr_zero(snapshotEvery)),
        // A power of two, so that a snapshot's place is a mask away.
        snapshots_(std::bit_ceil(ringSize / snapshotEvery + 2), core.drawsSnapshot()),
        snapshotMask_(snapshots_.size() - 1) {}

  View view() const { return {entries_.get(), mask_}; }
  Taken& operator[](uint64_t k) { return entries_[k & mask_]; }

  // Opening k taken, with the draws made once it was: a snapshot of them is kept after every
  // snapshotEvery openings.
  [[gnu::always_inline]] void take(const Core& core, uint64_t k, const Opening& opening) {
    entries_[k & mask_] = {opening, core.counts().draws};
    if (((k + 1) & (snapshotEvery_ - 1)) == 0) snapshotAt(k + 1) = core.drawsSnapshot();
  }

  // Openings `from` .. end-1 come from elsewhere, taken after `before`: a snapshot from before
  // them serves for every one of them, the draws being set back from it.
  void keepSnapshots(uint64_t from, uint64_t end, const Snapshot& before) {
    for (uint64_t at = ((from >> snapshotShift_) + 1) << snapshotShift_; at <= end;
         at += snapshotEvery_)
      snapshotAt(at) = before;
  }

  // The joins found the end after `joined` openings, with `taken` taken (fewer than ringSize more,
  // so that the last joined is still in the ring): the openings after it are undone, and the
  // draws set back to where it left them.
  void undoPast(Core& core, uint64_t taken, uint64_t joined) {
    if (taken <= joined) return;
    for (uint64_t k = joined; k < taken; ++k) core.undo((*this)[k].opening);
    const Snapshot& from = snapshotAt(joined);
    core.rewind(from, joined > 0 ? (*this)[joined - 1].drawsAfter : from.drawCount);
  }

 private:
  // The latest snapshot at or before opening `at`: the one after at / snapshotEvery x
  // snapshotEvery openings.
  Snapshot& snapshotAt(uint64_t at) { return snapshots_[(at >> snapshotShift_) & snapshotMask_]; }

  std::unique_ptr<Taken[]> entries_;
  uint64_t mask_;
  uint64_t snapshotEvery_;
  int snapshotShift_;                // log2 of snapshotEvery
  std::vector<Snapshot> snapshots_;  // after 0, 1, 2, ... times snapshotEvery openings, in a ring
  uint64_t snapshotMask_;
};

}  // namespace maze::detail
