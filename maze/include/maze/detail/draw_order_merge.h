// The bands' parts of a window put back in the order of the draws: the pending values decided in
// that order, and the openings taken gathered in it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "maze/detail/band_decisions.h"
#include "maze/detail/fixed_divisor.h"
#include "maze/detail/in_order.h"
#include "maze/detail/opening.h"
#include "maze/detail/segment_reading.h"

namespace maze::detail {

// A segment's values kept, in the order of the draws.
struct SegmentValues {
  const BandValue* values;
  size_t kept;
};

// A place in a band's part, as the gathering goes.
struct PartHead {
  const uint8_t* mark;
  const Opening* opening;
};

// The openings taken in segments first .. end-1 of a window, in the order of the draws, into
// takenList (grown as needed), each with the draws made once it was, counted from drawCount at
// the window's start: each value's cell names its band (bandOf), and the value is next in that
// band's part. segmentOf(s) gives segment s's SegmentValues, partOf(b) band b's BandPart of the
// window, of `bands`; heads is room for the places in the parts. Gives how many.
//
// Reads only what the deciders have published: on the taker (every segment of the last two
// windows), or on the decider that claimed a segment group (its segments), once every band's
// part of the window is decided.
template <class PartOf, class SegmentOf>
size_t gatherInDrawOrder(size_t bands, size_t first, size_t end, const PartOf& partOf,
                         const SegmentOf& segmentOf, const FixedDivisor& bandOf, uint64_t drawCount,
                         TakenList& takenList, std::vector<PartHead>& heads) {
  size_t valueCount = 0;
  for (size_t segment = first; segment < end; ++segment) valueCount += segmentOf(segment).kept;
  if (takenList.size() < valueCount) takenList.resize(valueCount);
  Taken* const taken = takenList.data();
  heads.resize(bands);
  for (size_t d = 0; d < bands; ++d) {
    const BandPart& part = partOf(d);
    const BandPart::Place start = part.segmentStarts[first];
    heads[d] = {part.marks.data() + start.mark, part.openings.data() + start.opening};
  }
  size_t count = 0;
  for (size_t segment = first; segment < end; ++segment) {
    const SegmentValues segmentValues = segmentOf(segment);
    const BandValue* const values = segmentValues.values;
    const size_t kept = segmentValues.kept;
    for (size_t k = 0; k < kept; ++k) {
      const BandValue value = values[k];
      PartHead& head = heads[bandOf.quotient(static_cast<uint32_t>(value.cell))];
      const uint8_t mark = *head.mark++;
      const Opening opening = *head.opening;
      head.opening += mark & BandPart::kListed;
      // The parts were written on other cores: their lines are fetched well ahead.
      __builtin_prefetch(head.mark + 256);
      __builtin_prefetch(head.opening + 32);
      // Written at the end of the list, and kept by counting it, with no branch.
      taken[count] = {opening, drawCount + value.offset + 1};
      count += mark >> 1;
    }
  }
  return count;
}

// How many of `count` openings in order were taken once at most `draws` draws were made. Any
// thread.
inline size_t takenUpTo(const Taken* taken, size_t count, uint64_t draws) {
  const auto after = [](uint64_t made, const Taken& opening) { return made < opening.drawsAfter; };
  return static_cast<size_t>(std::upper_bound(taken, taken + count, draws, after) - taken);
}

// How many of a band's pending values ahead the taker fetches their grid words.
inline constexpr size_t kPendingAhead = 2;

// Decides the pending values of the `bands` bands' parts of a window (partOf(b): band b's), in
// the order of the draws (a merge of the bands' lists by offset), against the grid as the
// deciders left it: each value's cell opened alongside the deciders' openings if it is
// acceptable (the counts to tally), and marked taken in its part. heads is room for the places
// in the lists. On the taker, once every band's part is decided and the pending values of the
// window before are; the deciders may be deciding the next window meanwhile.
template <class Core, class PartOf>
void decidePending(const Core& core, typename Core::Tally& tally, size_t bands,
                   const PartOf& partOf, std::vector<size_t>& heads) {
  const auto sizeOf = [&](size_t d) { return partOf(d).pending.size(); };
  const auto offsetOf = [&](size_t d, size_t k) { return uint64_t{partOf(d).pending[k].offset}; };
  forEachInOrder(
      bands, sizeOf, offsetOf,
      [&](size_t d, size_t k) {
        BandPart& part = partOf(d);
        // The band's pending values come from all over the band: the words of the one a few on
        // are fetched now.
        if (k + kPendingAhead < part.pending.size())
          core.fetchWordsOf(part.openings[part.pending[k + kPendingAhead].opening].index);
        const BandPart::Pending& pending = part.pending[k];
        Opening& opening = part.openings[pending.opening];
        if (const std::optional<Opening> taken =
                core.openIfAcceptableAlongside(opening.index, tally)) {
          opening = *taken;
          part.marks[pending.mark] |= BandPart::kTaken;
          part.lastTaken = std::max(part.lastTaken, int64_t{pending.offset});
        }
      },
      heads);
}

// The openings of a band's part that are marked taken, onto undone. On the taker.
inline void undoTaken(const BandPart& part, std::vector<Opening>& undone) {
  size_t k = 0;
  for (const uint8_t mark : part.marks) {
    if ((mark & BandPart::kTaken) != 0) undone.push_back(part.openings[k]);
    k += mark & BandPart::kListed;
  }
}

}  // namespace maze::detail
