// A bitmap over a range of cells, a bit a cell: the cells open in a band of BandJoins, the cells
// marked in a band of LocalJoins.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "maze/detail/zeroed_array.h"

namespace maze::detail {

// Cells first .. first+count-1, each bit clear at first, used by one thread at a time (a band's, by
// whichever decider has claimed the band's task; steps apart are ordered by the deciders' counts).
// The words go on past the last cell, every bit there clear: a run of set bits ends before them.
// (The packed grid's states and flags are bitmaps too, but in words of the caller's block, read by
// other threads: they keep their own; and so do a band's pending cells in BandDecisions, whose loop
// took more instructions with this one.)
class CellBitmap {
 public:
  CellBitmap(int32_t first, int32_t count)
      : first_(first),
        count_(static_cast<uint32_t>(count)),
        words_(static_cast<size_t>(count) / 64 + 1) {}

  // Whether the map holds `cell`: any cell, in the map or not.
  bool holds(int32_t cell) const { return placeOf(cell) < count_; }
  bool test(int32_t cell) const {
    const uint32_t k = placeOf(cell);
    return (words_[k >> 6] >> (k & 63) & 1) != 0;
  }
  void set(int32_t cell) {
    const uint32_t k = placeOf(cell);
    words_[k >> 6] |= uint64_t{1} << (k & 63);
  }
  // The first cell of the run of set bits that holds the set bit of `cell`, or the map's first
  // cell if the run begins there.
  int32_t runStart(int32_t cell) const {
    const uint32_t k = placeOf(cell);
    size_t word = k >> 6;
    // The clear bits at or below cell's place in its word.
    uint64_t clear = ~words_[word] & ((uint64_t{2} << (k & 63)) - 1);
    while (clear == 0) {
      if (word == 0) return first_;
      clear = ~words_[--word];
    }
    return first_ + static_cast<int32_t>(word * 64) + 64 - std::countl_zero(clear);
  }
  // The last cell of the run of set bits that holds the set bit of `cell`.
  int32_t runEnd(int32_t cell) const {
    const uint32_t k = placeOf(cell);
    size_t word = k >> 6;
    uint64_t clear = ~words_[word] & ~((uint64_t{1} << (k & 63)) - 1);
    while (clear == 0) clear = ~words_[++word];
    return first_ + static_cast<int32_t>(word * 64) + std::countr_zero(clear) - 1;
  }

  // Has the system back the map's pages now (ZeroedArray::mapPages), on the thread that uses it
  // next, before it does.
  void mapPages() { words_.mapPages(); }

  // Fetches the word that holds the bit of `cell`. Always inlined: on its own, a function that
  // only prefetches counts as one without effects, and the compiler drops the calls.
  [[gnu::always_inline]] void fetch(int32_t cell) const {
    __builtin_prefetch(words_.data() + (placeOf(cell) >> 6));
  }

 private:
  uint32_t placeOf(int32_t cell) const { return static_cast<uint32_t>(cell - first_); }

  int32_t first_;
  uint32_t count_;
  // Zero as made, each page first touched by the thread that uses it: a band's bitmap is made on
  // the taker, which starts the bands, and mapped by the band's decider as it starts.
  ZeroedArray<uint64_t> words_;
};

}  // namespace maze::detail
