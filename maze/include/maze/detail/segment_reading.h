// The reading of one segment of each window, by whichever decider claims it: the values drawn,
// those kept, and the same sorted by band.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maze/detail/fixed_divisor.h"
#include "maze/detail/packed_grid.h"
#include "maze/detail/summary_pass.h"
#include "maze/detail/uninitialized_vector.h"

namespace maze::detail {

// A value of a window: its place in the window and its cell.
struct BandValue {
  uint32_t offset;
  int32_t cell;
};

// One segment (the same one) of each of the last four windows (slot g & 3 for window g), read
// from a source of its own: every value of the segment, or in a sparse window those that name a
// cell acceptable as they are read (a flag once clear stays clear, so the others take nothing);
// and the values kept, sorted by band, in order within each, so that the decider of each band
// goes through that band's values alone.
//
// read() is called by one decider at a time: the one that claimed the segment of that window
// (ParallelOpenings), every claim of a window's segments made before any of the next window's.
// What it wrote of a slot (values(), kept(), sorted() and the row of band starts) is read by the
// other deciders and by the taker once the decider has published it (its count of read_ or
// stepped_ in ParallelOpenings), and until the window four on is read into the same slot.
template <class Core>
class SegmentReader {
 public:
  using Draws = typename Core::Source;

  // A sparse segment is read a block of values at a time: each through the summary, the flag
  // words of those that it passes fetched meanwhile, and their flags tested kTestLag blocks on.
  static constexpr uint32_t kSparseBlock = 256;
  // Tested at the end of their own block, the flags of the values that passed last would not
  // have come in yet.
  static constexpr uint64_t kTestLag = 1;
  // Windows whose segments are kept at once.
  static constexpr int kSlots = 4;

  // Reads from where `source` stands on, segments of `length` values (more in sparse windows: the
  // vectors grow as they need to) sorted among `bands` bands.
  SegmentReader(const Draws& source, size_t length, size_t bands)
      : draws_(source), bandOfValue_(length), nextOfBand_(bands) {
    for (int w = 0; w < kSlots; ++w) {
      values_[w].resize(length);
      sorted_[w].resize(length);
    }
  }

  // Reads into slot w the segment of `length` values that begins `start` values on from where the
  // source stood at first (never before the end of the last segment read), `first` values into
  // its window: all of them, or with `sparse` those that name an acceptable cell; and sorts those
  // kept by their cell's band (bandOf), each band's place in sorted(w) into bandStarts[0 ..
  // bands].
  void read(const Core& core, unsigned w, uint64_t start, uint32_t first, uint64_t length,
            bool sparse, const FixedDivisor& bandOf, uint32_t* bandStarts) {
    draws_.discard(start - at_);
    at_ = start + length;
    UninitializedVector<BandValue>& values = values_[w];
    size_t kept = 0;
    if (!sparse) {
      for (uint64_t at = 0; at < length; at += Draws::kAhead) {
        for (size_t ahead = 0; ahead < Draws::kAhead; ++ahead) {
          values[at + ahead] = {first + static_cast<uint32_t>(at + ahead),
                                core.cellOf(draws_.peek(ahead))};
        }
        draws_.discard(Draws::kAhead);
      }
      kept = length;
    } else {
      kept = readSparse(core, first, length, values);
    }
    kept_[w] = kept;
    if (bandOfValue_.size() < kept) bandOfValue_.resize(values.size());
    UninitializedVector<BandValue>& sortedValues = sorted_[w];
    if (sortedValues.size() < kept) sortedValues.resize(values.size());
    const size_t bands = nextOfBand_.size();
    uint32_t* const starts = bandStarts;
    std::fill(starts, starts + bands + 1, 0);
    for (size_t k = 0; k < kept; ++k) {
      const uint32_t band = bandOf.quotient(static_cast<uint32_t>(values[k].cell));
      bandOfValue_[k] = band;
      ++starts[band + 1];
    }
    for (size_t band = 0; band < bands; ++band) starts[band + 1] += starts[band];
    std::copy(starts, starts + bands, nextOfBand_.begin());
    BandValue* const sorted = sortedValues.data();
    for (size_t k = 0; k < kept; ++k) sorted[nextOfBand_[bandOfValue_[k]]++] = values[k];
  }

  // Slot w's values kept, in order, and the same sorted by band.
  const BandValue* values(unsigned w) const { return values_[w].data(); }
  size_t kept(unsigned w) const { return kept_[w]; }
  const BandValue* sorted(unsigned w) const { return sorted_[w].data(); }

 private:
  // The values of a sparse segment, `length` of them from the first'th of its window on, that
  // name a cell acceptable as they are read, into values (grown as needed); gives how many.
  // Each block's values are tested against the summary, which is in cache, and the flag word of
  // each one that it passes is fetched; their flags are tested once kTestLag more blocks have
  // gone through the summary, so that the words have come in meanwhile.
  //
  // While the summary passes many values (most of its groups hold a flag: down to N/64 or so
  // acceptable cells), each value is listed with no branch, and kept by counting it. Once a
  // block has passed few (kFewPassedABlock or fewer), the next is tested a run of Draws::kAhead at
  // a time (SummaryPass), and only the values passed are listed: there, a scratch loop over the
  // same draws took 0.8 - 0.9 ns a value against 1.5 at 1 in 100 or 200 of the summary's bits
  // set, and 1.8 against 1.5 at 1 in 20.
  size_t readSparse(const Core& core, uint32_t first, uint64_t length,
                    UninitializedVector<BandValue>& values) {
    static_assert(Draws::kAhead == SummaryPass::kRun);
    const auto& grid = core.grid();
    // Copies, which the compiler keeps in registers, where it would read the core's own again
    // after every store.
    const FixedDivisor drawRange = core.drawRange();
    const SummaryPass summaryPass(drawRange);
    const FlagView flags = grid.view();
    // The values that the summary passed, of the last kTestLag + 1 blocks read (block b's in
    // passed[b % kLists]), the earlier ones' flags yet to be tested.
    constexpr uint64_t kLists = kTestLag + 1;
    // Each list's first entry stands for none.
    std::array<BandValue, kSparseBlock + 1> passed[kLists]{};
    size_t passedCount[kLists] = {};
    size_t kept = 0;
    const auto keepAcceptable = [&](uint64_t b) {
      const std::array<BandValue, kSparseBlock + 1>& list = passed[b % kLists];
      const size_t count = passedCount[b % kLists];
      if (values.size() < kept + count) values.resize(std::max(2 * values.size(), kept + count));
      BandValue* const out = values.data();
      for (size_t k = 1; k <= count; ++k) {
        const auto r = static_cast<uint32_t>(list[k].cell);
        out[kept] = {list[k].offset, static_cast<int32_t>(r) + 1};
        kept += flags.isAcceptableAt(r);
      }
    };
    uint64_t block = 0;
    for (uint64_t at = 0; at < length; at += kSparseBlock, ++block) {
      std::array<BandValue, kSparseBlock + 1>& list = passed[block % kLists];
      const uint64_t end = std::min<uint64_t>(kSparseBlock, length - at);
      size_t count = 1;
      for (uint64_t run = 0; run < end; run += Draws::kAhead) {
        const uint32_t offset = first + static_cast<uint32_t>(at + run);
        if (fewPassed_) {
          alignas(32) std::array<uint32_t, Draws::kAhead> drawn;
          alignas(32) std::array<uint32_t, Draws::kAhead> remainders;
          for (size_t ahead = 0; ahead < Draws::kAhead; ++ahead)
            drawn[ahead] = static_cast<uint32_t>(draws_.peek(ahead));
          for (uint32_t pass = summaryPass.passing(drawn.data(), flags, remainders.data());
               pass != 0; pass &= pass - 1) {
            const auto ahead = static_cast<uint32_t>(std::countr_zero(pass));
            list[count++] = {offset + ahead, static_cast<int32_t>(remainders[ahead])};
            grid.fetchFlagAt(remainders[ahead]);
          }
        } else {
          // Unrolled, each value's place in the source's words and its offset are constants.
#pragma GCC unroll 32
          for (size_t ahead = 0; ahead < Draws::kAhead; ++ahead) {
            const uint32_t r = drawRange.remainder(static_cast<uint32_t>(draws_.peek(ahead)));
            // Written at the end of the list, and kept by counting it, with no branch: the word
            // fetched is that of the last value kept, again when this one is not.
            list[count] = {offset + static_cast<uint32_t>(ahead), static_cast<int32_t>(r)};
            count += flags.mayBeAcceptableAt(r);
            grid.fetchFlagAt(static_cast<uint32_t>(list[count - 1].cell));
          }
        }
        draws_.discard(Draws::kAhead);
      }
      passedCount[block % kLists] = count - 1;
      fewPassed_ = count - 1 <= kFewPassedABlock;
      if (block >= kTestLag) keepAcceptable(block - kTestLag);
    }
    for (uint64_t b = block > kTestLag ? block - kTestLag : 0; b < block; ++b) keepAcceptable(b);
    return kept;
  }

  // At most this many values of a block passed by the summary: few (1 in 32).
  static constexpr size_t kFewPassedABlock = kSparseBlock / 32;

  Draws draws_;      // at the end of the last segment read
  uint64_t at_ = 0;  // where that is, in values from where the source stood at first
  // Mostly first written by the deciders that claim the segments, each on its own thread.
  UninitializedVector<BandValue> values_[kSlots];
  UninitializedVector<BandValue> sorted_[kSlots];
  size_t kept_[kSlots] = {};
  // Whether the last block read passed few values (kFewPassedABlock): the segment of the next
  // window most likely passes as few.
  bool fewPassed_ = false;
  // While a segment is sorted by band: each value's band, and where the next of each goes.
  UninitializedVector<uint32_t> bandOfValue_;
  std::vector<uint32_t> nextOfBand_;
};

}  // namespace maze::detail
