// The generator's working grid: two bits a cell, packed at the start of the cells block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "maze/detail/block_loops.h"

namespace maze::detail {

// Laid out in the first 2W + S words of the caller's block of N words, W = ceil(N / 32):
// - states: W words, bit j of word m the open state of cell 32m + j;
// - flags: W words, one bit back: bit j of word m the flag of cell 32m + j + 1, so that a draw's
//   remainder r (which names cell r + 1) is its flag's place. A cell's flag is set exactly when
//   it is closed, lies in 1 .. N-2, and opening it would complete no open 2 x 2 square.
// - summary: S = ceil(G / 32) words over the G = ceil(W / 4) groups of 4 flag words (128
//   flags): bit g is set exactly when some flag of group g is.
// Opening a cell can only clear flags (of its 3 x 3 neighbourhood), never set one. The draws
// read only the flags, N/8 bytes that stay in cache where a word per cell would not; when few
// cells are left acceptable, the draws read the summary first, N/1024 bytes, and the flags only
// of the rare groups that still hold one. The rest of the block is left unwritten until
// unpackPast() and unpackPacked().

// Flags a summary bit stands for: 1 << kGroupShift.
inline constexpr int kGroupShift = 7;

// Where the flag of the cell that a draw's remainder r names lies: bit r & 31 of flag word
// r >> 5; and its group's summary bit: bit g & 31 of summary word g >> 5, g = r >> kGroupShift.
// Each test takes the word as its caller loads it.
inline uint32_t flagWordOf(uint32_t r) { return r >> 5; }
inline bool flagIn(uint32_t flagWord, uint32_t r) { return ((flagWord >> (r & 31)) & 1) != 0; }
inline uint32_t summaryWordOf(uint32_t r) { return r >> (kGroupShift + 5); }
inline bool summaryIn(uint32_t summaryWord, uint32_t r) {
  return ((summaryWord >> ((r >> kGroupShift) & 31)) & 1) != 0;
}

// The flags and the summary of a grid, for threads that test draws while the taker (or a
// decider) opens cells (a grid made with kShared): every access to their words is atomic
// (relaxed), and a flag read as clear stays clear, so a draw that a view rejects stays rejected.
class FlagView {
 public:
  FlagView(const uint32_t* flags, const uint32_t* summary) : flags_(flags), summary_(summary) {}
  // Whether the cell that a draw's remainder r (which names cell r + 1) names is acceptable.
  bool isAcceptableAt(uint32_t r) const { return flagIn(load(flags_ + flagWordOf(r)), r); }
  // False when that cell is not acceptable, nor any other of its group.
  bool mayBeAcceptableAt(uint32_t r) const {
    return summaryIn(load(summary_ + summaryWordOf(r)), r);
  }
  // The summary's words: bit g & 31 of word g >> 5 for group g, the flags from 128 g on.
  const uint32_t* summary() const { return summary_; }

 private:
  static uint32_t load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_RELAXED); }

  const uint32_t* flags_;
  const uint32_t* summary_;
};

// kShared: the flags and the summary are read by other threads (the scanners through a
// FlagView, the deciders as they read sparse segments) while the taker opens cells, and the
// deciders open cells side by side (the ...Alongside calls): those reads and writes are atomic
// (relaxed), and so are isOpen() and the flag and summary stores of makeUnacceptable(). The
// open states' own writes, setOpen() and setClosed(), and the unpacking are plain: only the taker
// makes them, outside the deciders' phase, while no other thread reads the states (the
// scanners read only the flags and the summary), safe by phase. Without kShared every word is
// plain.
template <bool kShared = false>
class PackedGrid {
 public:
  FlagView view() const { return {flags_, summary_}; }

  // Needs N >= 3. Starts with the first and the last cell open and every other cell acceptable:
  // with only two open cells, which are never neighbours, no square can be completed.
  PackedGrid(int32_t cellCount, int32_t* block)
      : cellCount_(cellCount),
        wordCount_((cellCount + 31) / 32),
        states_(reinterpret_cast<uint32_t*>(block)),
        flags_(states_ + wordCount_),
        summary_(flags_ + wordCount_),
        acceptableCount_(cellCount - 2),
        closedCount_(cellCount - 2) {
    std::fill(states_, states_ + wordCount_, 0);
    states_[0] |= bitOf(0);
    states_[wordOf(cellCount_ - 1)] |= bitOf(cellCount_ - 1);
    // The flags of cells 1 .. N-2 take bits 0 .. N-3: whole words of them, then the rest of a
    // word, then none.
    const int32_t flagged = cellCount_ - 2;
    const int32_t wholeWords = flagged / 32;
    std::fill(flags_, flags_ + wholeWords, ~uint32_t{0});
    std::fill(flags_ + wholeWords, flags_ + wordCount_, 0);
    if (wholeWords < wordCount_) flags_[wholeWords] = bitOf(flagged) - 1;
    // So the groups that hold a flag are the first ones, up to the last word that holds one.
    const int32_t flaggedGroups = ((flagged + 31) / 32 + kGroupWords - 1) / kGroupWords;
    std::fill(summary_, summary_ + (summaryEnd() - summary_), 0);
    std::fill(summary_, summary_ + flaggedGroups / 32, ~uint32_t{0});
    if (flaggedGroups % 32 != 0) summary_[flaggedGroups / 32] = bitOf(flaggedGroups) - 1;
  }

  bool isOpen(int32_t k) const { return (load(states_ + wordOf(k)) & bitOf(k)) != 0; }

  // Opens closed cell k (1 .. N-2); its own flag is the caller's to clear.
  void setOpen(int32_t k) {
    states_[wordOf(k)] |= bitOf(k);
    --closedCount_;
  }

  // Closes again a cell opened by setOpen. Its flags are not restored: for undoing the openings
  // taken past the end, after which only the states are read.
  void setClosed(int32_t k) {
    states_[wordOf(k)] &= ~bitOf(k);
    ++closedCount_;
  }

  // Whether the cell that a draw's remainder r names, cell r + 1, is acceptable.
  bool isAcceptableAt(uint32_t r) const { return flagIn(load(flags_ + flagWordOf(r)), r); }
  // For cells 1 .. N-2.
  bool isAcceptable(int32_t k) const { return isAcceptableAt(static_cast<uint32_t>(k - 1)); }
  // False when the cell that remainder r names is not acceptable, nor any other of its group.
  bool mayBeAcceptableAt(uint32_t r) const {
    return summaryIn(load(summary_ + summaryWordOf(r)), r);
  }

  // Cell k (1 .. N-2) can no longer be taken: clears its flag and counts it out, if it was set.
  // Whether the flag was set is all but random for the neighbours of an opened cell, so the word
  // is written back and the count lowered without a branch on it.
  void makeUnacceptable(int32_t k) {
    uint32_t* const flags = flags_ + wordOf(k - 1);
    const uint32_t was = load(flags);
    const uint32_t now = was & ~bitOf(k - 1);
    store(flags, now);
    acceptableCount_ -= static_cast<int32_t>(flagIn(was, static_cast<uint32_t>(k - 1)));
    if (now == 0 && was != 0) clearGroupIfEmpty(wordOf(k - 1) / kGroupWords);
  }

  int32_t acceptableCount() const { return acceptableCount_; }
  int32_t closedCount() const { return closedCount_; }

  // The words of open states, a bit a cell: threeBits(states(), k) gives the states of cells
  // k-1, k and k+1 (0 <= k < N; the word after the last word of states is the first of the
  // flags: read, then masked).
  const uint32_t* states() const { return states_; }

  // Bits k-1, k and k+1 of a bitmap as bits 0, 1 and 2; needs 0 <= k and bit k+1's word there.
  // Bits of cells outside the grid's row are the caller's to mask.
  static uint32_t threeBits(const uint32_t* words, int32_t k) {
    if (k == 0) return (load(words) & 3u) << 1;
    const int32_t first = k - 1;
    const uint64_t pair =
        uint64_t{load(words + wordOf(first))} | uint64_t{load(words + wordOf(first) + 1)} << 32;
    return static_cast<uint32_t>(pair >> (first & 31)) & 7u;
  }

  // For openings made by several threads at once (kShared), each on a cell that no other
  // thread's opening reads or writes around: the open state and the flags are set and cleared by
  // atomic operations on their words, which other threads' openings share; the counts are the
  // callers' to settle with settle() once every thread is done.
  //
  // With kAlone, the caller's thread is the only one that writes the word at this time (other
  // threads may read it): the word is loaded and stored, atomically each, but not changed by
  // one read-modify-write, whose lock waits for every store before it to reach the cache.
  //
  // Opens closed cell k.
  template <bool kAlone = false>
  void setOpenAlongside(int32_t k) const {
    uint32_t* const word = states_ + wordOf(k);
    if constexpr (kAlone) {
      store(word, load(word) | bitOf(k));
    } else {
      __atomic_fetch_or(word, bitOf(k), __ATOMIC_RELAXED);
    }
  }
  // Clears the flag of cell k (1 .. N-2); gives 1 if it was set. When its word is left with no
  // flag set, the group of the word is added to emptied.
  template <bool kAlone = false, class Groups>
  int32_t clearFlagAlongside(int32_t k, Groups& emptied) const {
    const uint32_t bit = bitOf(k - 1);
    uint32_t* const word = flags_ + wordOf(k - 1);
    uint32_t was = 0;
    if constexpr (kAlone) {
      was = load(word);
      store(word, was & ~bit);
    } else {
      was = __atomic_fetch_and(word, ~bit, __ATOMIC_RELAXED);
    }
    if (was == bit) emptied.push_back(wordOf(k - 1) / kGroupWords);
    return static_cast<int32_t>((was & bit) != 0);
  }
  // The words that an opening alongside writes, its own state's and its neighbours' flags' (a
  // cell's flag one bit back), hold no cell more than kWordReach beyond its neighbourhood.
  static constexpr int32_t kWordReach = 32;
  // Counts in the flags cleared and the cells opened alongside, and clears the summary bits of
  // the groups that may have been emptied.
  template <class Groups>
  void settle(int32_t cleared, int32_t opened, const Groups& emptied) {
    acceptableCount_ -= cleared;
    closedCount_ -= opened;
    settleGroups(emptied);
  }
  // Clears the summary bits of the groups that may have been emptied, once their flags are
  // cleared. Until then the summary may say that such a group holds a set flag, which every
  // reader of the summary tests again: a bit set over no flag costs a test, never a wrong
  // answer. Clearing a bit reads the group's words, most often a miss each: they are fetched
  // kGroupsAhead groups ahead.
  template <class Groups>
  void settleGroups(const Groups& emptied) {
    const size_t count = std::size(emptied);
    const auto* const groups = std::data(emptied);
    for (size_t k = 0; k < count; ++k) {
      if (k + kGroupsAhead < count)
        __builtin_prefetch(flags_ + groups[k + kGroupsAhead] * kGroupWords);
      clearGroupIfEmpty(groups[k]);
    }
  }
  static constexpr size_t kGroupsAhead = 8;

  // Fetches the word that holds the flag of the cell that remainder r names (the flag of cell k
  // at r = k - 1, as isAcceptableAt() reads it).
  [[gnu::always_inline]] void fetchFlagAt(uint32_t r) const {
    __builtin_prefetch(flags_ + flagWordOf(r));
  }
  // Fetches the word that holds the open state of cell k.
  [[gnu::always_inline]] void fetchStateOf(int32_t k) const {
    __builtin_prefetch(states_ + wordOf(k));
  }

  // Writing each cell's open state into the block as a word of its own, 0 or 1, is a pass of
  // the generator's (Generator::finish): first the cells past the packed words, in shares that
  // may run at once, unpackPast(first, end) for the cells of first .. end-1 that lie there
  // (first a multiple of 32); then, once every share is done, those over the packed words,
  // unpackPacked(). The packed grid is gone afterwards.
  void unpackPast(int32_t first, int32_t end) const {
    unpackStates(states_, cellsBlock(), std::max(first, firstPastPacked()), end);
  }
  // On one thread, from the last word of states down: the cells of word m, 32m .. 32m+31, lie past
  // every word of states that is still to be read.
  void unpackPacked() const {
    const int32_t firstFree = firstPastPacked();
    for (int32_t m = (firstFree + 31) / 32 - 1; m >= 0; --m)
      unpackStates(states_, cellsBlock(), 32 * m, std::min(firstFree, 32 * m + 32));
  }
  // The unpacking's shares, in cells: a multiple of 32.
  static constexpr size_t kUnpackShareCells = size_t{1} << 19;
  static_assert(kUnpackShareCells % 32 == 0);

 private:
  static constexpr int32_t kGroupWords = int32_t{1} << (kGroupShift - 5);  // flag words a group

  static uint32_t load(const uint32_t* word) {
    if constexpr (kShared) return __atomic_load_n(word, __ATOMIC_RELAXED);
    return *word;
  }
  static void store(uint32_t* word, uint32_t value) {
    if constexpr (kShared) {
      __atomic_store_n(word, value, __ATOMIC_RELAXED);
    } else {
      *word = value;
    }
  }

  int32_t* cellsBlock() const { return reinterpret_cast<int32_t*>(states_); }
  // The first cell whose word lies past the packed words: a multiple of 32, or N.
  int32_t firstPastPacked() const {
    const auto packedWords = static_cast<int32_t>(summaryEnd() - states_);
    return std::min(cellCount_, (packedWords + 31) / 32 * 32);
  }

  // Just past the last packed word.
  const uint32_t* summaryEnd() const {
    const int32_t groupCount = (wordCount_ + kGroupWords - 1) / kGroupWords;
    return summary_ + (groupCount + 31) / 32;
  }

  void clearGroupIfEmpty(int32_t g) {
    const int32_t first = g * kGroupWords;
    const int32_t end = first + kGroupWords < wordCount_ ? first + kGroupWords : wordCount_;
    for (int32_t m = first; m < end; ++m) {
      if (load(flags_ + m) != 0) return;
    }
    store(summary_ + (g >> 5), load(summary_ + (g >> 5)) & ~bitOf(g));
  }

  // Bit k of a bitmap of words: of the states, k a cell; of the flags, k a remainder (the cell
  // less 1, as flagWordOf() and flagIn() read them); of the summary, k a group.
  static int32_t wordOf(int32_t k) { return k >> 5; }
  static uint32_t bitOf(int32_t k) { return uint32_t{1} << (k & 31); }

  int32_t cellCount_;
  int32_t wordCount_;  // W
  uint32_t* states_;
  uint32_t* flags_;
  uint32_t* summary_;
  int32_t acceptableCount_;  // set flags
  int32_t closedCount_;      // closed cells, all of them in 1 .. N-2
};

}  // namespace maze::detail
