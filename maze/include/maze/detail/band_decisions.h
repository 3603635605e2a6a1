// A band's decisions of its values in a window, on one decider: those it can decide alone, opening
// their cells, and those left pending for the taker.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maze/detail/opening.h"
#include "maze/detail/segment_reading.h"
#include "maze/detail/zeroed_array.h"

namespace maze::detail {

// A band's part of a window: a mark for each of the band's values, in order (segment by
// segment); an opening for each value listed (taken, or pending: decided later by the taker,
// and then taken or not), and one more; and where the pending ones are. On lines of its own:
// a decider fills one window's part while the taker reads the last one's.
struct alignas(64) BandPart {
  static constexpr uint8_t kListed = 1;
  static constexpr uint8_t kTaken = 2;
  // Not a Taken (opening.h), though it too is an opening with a place among the draws: it is not
  // yet decided, and may take nothing; its decision is written into the part, at its mark and
  // its opening, where the gathering in draw order reads every value's; and its place counts
  // from the window's start, in 32 bits, where a Taken's draws count from the run's.
  struct Pending {
    uint32_t offset;   // the value's place in the window
    uint32_t mark;     // its mark's place in the part
    uint32_t opening;  // its opening's
  };
  // A place in the part: a mark's and an opening's.
  struct Place {
    uint32_t mark;
    uint32_t opening;
  };
  std::vector<uint8_t> marks;
  std::vector<Opening> openings;
  std::vector<Pending> pending;      // in the order of their values
  std::vector<Place> segmentStarts;  // where each segment of the window begins in the part
  std::vector<uint32_t> offsets;     // each listed value's place in the window
  int64_t lastTaken = -1;            // the place of the last value taken in the band, if any
};

// A band's values of one segment, in order.
struct BandSlice {
  const BandValue* values;
  uint32_t count;
};

// The decisions of band first .. end-1 of a grid of `Core`, whose neighbourhoods reach `reach`
// cells: a value whose neighbourhood lies inside the band, and that has no pending value before
// it in its neighbourhood, of this window or the one before, is decided at once against the grid
// as it stands, its cell opened by atomic writes (Core::openAlongside) if it is acceptable; the
// others are left pending. So the band's decisions read and write only cells of its own interior,
// and what a decision reads no value of another band, nor a pending one, can change before it;
// nor can the taker, which decides the window before's pending values while the band decides
// this one. Far enough from the band's ends and from those pending values (twice the reach and
// PackedGrid::kWordReach), the grid words that an opening writes hold no cell that another band
// or the taker writes, and no other thread writes them: there they are loaded and stored, each
// atomically, rather than changed by an atomic read-modify-write (which waits for every store
// before it, and took about a tenth of the deciders' deciding on 1 x 214748364).
//
// Called for each window by one decider, the one that claims the band's decisions of it
// (ParallelOpenings), each window's once the last one's is published to it; the part it fills is
// read by the taker and the other deciders once the decider has published it (its count of
// stepped_ in ParallelOpenings).
template <class Core>
class BandDecisions {
 public:
  using Tally = typename Core::Tally;

  // How many of its band's values ahead a decider fetches the grid words of their cells.
  static constexpr uint32_t kValuesAheadForWords = 8;

  BandDecisions(int32_t first, int32_t end, int32_t reach)
      : first_(first),
        end_(end),
        reach_(reach),
        pendingBits_(static_cast<size_t>(end - first + 2 * reach + 64) / 32 + 2) {}

  // Has the system back the pages of the band's pending cells now (ZeroedArray::mapPages), on the
  // decider that starts the band, before any decider decides it.
  void mapPages() { pendingBits_.mapPages(); }

  // Decides the band's values of a window, segment by segment (valuesOf(s) gives the band's
  // BandSlice of segment s of `segments`), into part; the counts of what it opened go to tally.
  // The pending values of the window before are still to be decided, by the taker, meanwhile;
  // those of the window before that must have been.
  // Inlined into the decider's loop: compiled apart, the appends to the part's vectors were
  // calls, and a run took some 4 % more instructions.
  template <class ValuesOf>
  [[gnu::always_inline]] void decide(const Core& core, size_t segments, const ValuesOf& valuesOf,
                                     BandPart& part, Tally& tally) {
    const int32_t reach = reach_;
    const int32_t cols = core.cols();
    const bool oneRow = core.rows() == 1;
    const int32_t low = first_ + reach;        // cells from here ...
    const int32_t high = end_ - reach;         // ... to here have their neighbourhood in the band
    const int32_t base = first_ - reach - 32;  // the pending bitmap's first cell
    const auto interiorCells = static_cast<uint32_t>(std::max(high - low, 0));
    uint32_t* const bits = pendingBits_.data();
    // The bitmap holds the pending cells of this window and the last: those of the window before
    // the last are decided, and go.
    PendingCells& before = pendingCells_[window_ & 1];
    PendingCells& mine = pendingCells_[++window_ & 1];
    for (const int32_t cell : mine.cells) bits[(cell - base) >> 5] = 0;
    for (const int32_t cell : before.cells)
      bits[(cell - base) >> 5] |= uint32_t{1} << ((cell - base) & 31);
    mine.cells.clear();
    mine.low = first_ - 1;
    mine.high = end_;
    // The openings of cells from here on write only grid words that no other band's do, nor the
    // taker's openings of the last window's pending cells: the words of an opening hold no cell
    // more than the reach and PackedGrid::kWordReach from it.
    const int32_t apart = 2 * (reach + Core::Grid::kWordReach);
    const int32_t aloneLow = std::max(first_, before.low + 1) + apart;
    const int32_t aloneHigh = std::min(end_, before.high) - apart;
    const auto aloneCells = static_cast<uint32_t>(std::max(aloneHigh - aloneLow, 0));
    part.marks.clear();
    part.openings.clear();
    part.pending.clear();
    part.offsets.clear();
    part.lastTaken = -1;
    part.segmentStarts.resize(segments);
    // The pending cells of both windows lie within these, counted from the band's two ends.
    int32_t lowPending = before.low;
    int32_t highPending = before.high;
    const auto nearPending = [&](int32_t cell) {
      if (cell - reach > lowPending && cell + reach < highPending) return false;
      const int32_t k = cell - base;
      uint32_t near = Core::Grid::threeBits(bits, k);
      if (!oneRow)
        near |= Core::Grid::threeBits(bits, k - cols) | Core::Grid::threeBits(bits, k + cols);
      return near != 0;
    };
    for (size_t segment = 0; segment < segments; ++segment) {
      part.segmentStarts[segment] = {static_cast<uint32_t>(part.marks.size()),
                                     static_cast<uint32_t>(part.openings.size())};
      const BandSlice slice = valuesOf(segment);
      const BandValue* const values = slice.values;
      const uint32_t count = slice.count;
      for (uint32_t j = 0; j < count; ++j) {
        if (j + kValuesAheadForWords < count)
          core.fetchWordsOf(values[j + kValuesAheadForWords].cell);
        const int32_t cell = values[j].cell;
        const uint32_t offset = values[j].offset;
        if (static_cast<uint32_t>(cell - low) >= interiorCells || nearPending(cell)) {
          part.pending.push_back({offset, static_cast<uint32_t>(part.marks.size()),
                                  static_cast<uint32_t>(part.openings.size())});
          part.marks.push_back(BandPart::kListed);
          part.openings.push_back({cell, 0, false, false});
          part.offsets.push_back(offset);
          bits[(cell - base) >> 5] |= uint32_t{1} << ((cell - base) & 31);
          mine.cells.push_back(cell);
          if (cell - first_ < end_ - cell) {
            mine.low = std::max(mine.low, cell);
            lowPending = std::max(lowPending, cell);
          } else {
            mine.high = std::min(mine.high, cell);
            highPending = std::min(highPending, cell);
          }
        } else if (core.grid().isAcceptable(cell)) {
          part.marks.push_back(BandPart::kListed | BandPart::kTaken);
          part.openings.push_back(static_cast<uint32_t>(cell - aloneLow) < aloneCells
                                      ? core.template openAlongside<true>(cell, tally)
                                      : core.openAlongside(cell, tally));
          part.offsets.push_back(offset);
          part.lastTaken = offset;
        } else {
          part.marks.push_back(0);
        }
      }
    }
    part.openings.push_back({});  // read, not used, past the last listed value
  }

 private:
  int32_t first_;  // the band: cells first .. end-1
  int32_t end_;
  int32_t reach_;
  // A window's pending cells, and the bounds that they lie within: up to `low` from the band's
  // first cell, from `high` to its end.
  struct PendingCells {
    PendingCells(int32_t first, int32_t end) : low(first - 1), high(end) {}
    std::vector<int32_t> cells;
    int32_t low;
    int32_t high;
  };
  // The pending cells of the window being decided and of the last, as a bitmap over the band
  // with a reach (and a word) on either side. Not a CellBitmap (cell_bitmap.h): with one, the
  // decisions' loop took 1.1 to 2.7 % more instructions (a band's decisions alone, of
  // 1000 x 1000, 300 x 3000 and 1 x 1000000 cells, under callgrind), though it reads these
  // words for few of its values: the compiler kept the loop's own values less well at hand.
  ZeroedArray<uint32_t> pendingBits_;  // zero as made, mapped by the decider that starts the band
  // Each window's pending cells, by the parity of its count.
  PendingCells pendingCells_[2] = {{first_, end_}, {first_, end_}};
  uint64_t window_ = 0;  // the windows decided
};

}  // namespace maze::detail
