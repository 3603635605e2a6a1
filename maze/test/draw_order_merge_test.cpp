// The merge in draw order against sorting by offset: the openings gathered from the bands'
// parts, the pending values decided one at a time on a copy of the grid, and the openings
// counted up to a number of draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decider_grids.h"
#include "maze/detail/draw_order_merge.h"
#include "maze/detail/fixed_divisor.h"

namespace maze::testing {
namespace {

using detail::BandPart;
using detail::BandValue;
using detail::FixedDivisor;
using detail::Opening;
using detail::Taken;

// A window's values, segment by segment in the order of the draws, and each band's part of
// them, marked at random.
struct Window {
  // Offsets rise within a segment and from one segment to the next, so each segment covers a
  // stretch of offsets of its own.
  std::vector<std::vector<BandValue>> segments;
  // One part per band: a mark for each of the band's values, and an opening for each listed one,
  // with a blank opening at the end.
  std::vector<BandPart> parts;
  // Every value taken, with its offset.
  std::vector<std::pair<uint32_t, Opening>> taken;
};

// Makes as many segments as bands. A value goes to the part of the band that holds its cell: with
// a bandSize of 10, cell 23 goes to parts[2], whichever segment drew it.
Window randomWindow(std::mt19937& random, int bands, int32_t bandSize, size_t perSegment) {
  Window window;
  window.segments.resize(static_cast<size_t>(bands));
  window.parts.resize(static_cast<size_t>(bands));
  for (BandPart& part : window.parts) part.segmentStarts.resize(static_cast<size_t>(bands));
  // Runs on through all segments, so no two values share an offset and the order by offset is
  // unique.
  uint32_t offset = 0;
  for (size_t s = 0; s < window.segments.size(); ++s) {
    // Noted before the segment's values are added, so each start names the band's first mark and
    // opening from segment s on. A band with no value in the segment has the same start again in
    // the next.
    for (BandPart& part : window.parts)
      part.segmentStarts[s] = {static_cast<uint32_t>(part.marks.size()),
                               static_cast<uint32_t>(part.openings.size())};
    // May be 0, so empty segments occur too.
    const size_t count = random() % (perSegment + 1);
    for (size_t k = 0; k < count; ++k) {
      offset += static_cast<uint32_t>(1 + random() % 4);
      const auto cell = static_cast<int32_t>(random() % (static_cast<uint32_t>(bandSize * bands)));
      window.segments[s].push_back({offset, cell});
      BandPart& part = window.parts[static_cast<size_t>(cell / bandSize)];
      // About a third of the values each: not listed, listed but not taken, listed and taken.
      const uint8_t mark = random() % 3 == 0   ? 0
                           : random() % 2 == 0 ? BandPart::kListed
                                               : BandPart::kListed | BandPart::kTaken;
      part.marks.push_back(mark);
      // An unlisted value leaves a mark but no opening, so a mark's index and its opening's index
      // drift apart.
      if ((mark & BandPart::kListed) == 0) continue;
      const Opening opening{cell, static_cast<uint8_t>(random()), random() % 2 == 0, false};
      part.openings.push_back(opening);
      if ((mark & BandPart::kTaken) != 0) window.taken.push_back({offset, opening});
    }
  }
  // A start noted after a band's last opening equals the number of openings so far; the blank
  // entry keeps that index inside the vector.
  for (BandPart& part : window.parts) part.openings.push_back({});
  return window;
}

void expectSame(const Opening& a, const Opening& b) {
  EXPECT_EQ(a.index, b.index);
  EXPECT_EQ(a.neighbours, b.neighbours);
  EXPECT_EQ(a.stuck, b.stuck);
  EXPECT_EQ(a.forced, b.forced);
}

TEST(DrawOrderMerge, GatheredAsSortedByOffset) {
  std::mt19937 random(20261219);
  for (int round = 0; round < 200; ++round) {
    // The ranges take in a single band, bands of one cell and, with perSegment 0, windows without
    // values.
    const int bands = 1 + static_cast<int>(random() % 8);
    const auto bandSize = static_cast<int32_t>(1 + random() % 50);
    const size_t perSegment = random() % 80;
    const uint64_t drawCount = random() % 1000000;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(bands) + " bands of " +
                 std::to_string(bandSize));
    const Window window = randomWindow(random, bands, bandSize, perSegment);
    // Must divide by the bandSize that randomWindow used, or values would be looked up in the
    // wrong band's part.
    const FixedDivisor bandOf(static_cast<uint32_t>(bandSize));
    const auto partOf = [&](size_t b) -> const BandPart& { return window.parts[b]; };
    const auto segmentOf = [&](size_t s) {
      return detail::SegmentValues{window.segments[s].data(), window.segments[s].size()};
    };
    // Any run of segments, as a decider gathers its own and the taker all of them.
    const size_t first = random() % static_cast<size_t>(bands);
    // At least one segment and at most all that follow: with 4 bands and first 2, end is 3 or 4.
    const size_t end = first + 1 + random() % (static_cast<size_t>(bands) - first);
    // Starts with 0 to 3 entries, often fewer than will be gathered. The count returned, not this
    // size, tells how many entries to compare.
    detail::TakenList taken(random() % 4);
    std::vector<detail::PartHead> heads;
    const size_t count = detail::gatherInDrawOrder(static_cast<size_t>(bands), first, end, partOf,
                                                   segmentOf, bandOf, drawCount, taken, heads);

    // The segments' offsets: those of the values of segments first .. end-1.
    uint32_t low = UINT32_MAX;
    // With no values in the run, low stays above high, so no opening passes the filter below and
    // the expected count is 0.
    uint32_t high = 0;
    for (size_t s = first; s < end; ++s) {
      for (const BandValue& value : window.segments[s]) {
        low = std::min(low, value.offset);
        high = std::max(high, value.offset);
      }
    }
    std::vector<std::pair<uint32_t, Opening>> expected;
    // Offsets between low and high can come only from the chosen segments, since these follow one
    // another and offsets rise throughout.
    for (const auto& [offset, opening] : window.taken)
      if (offset >= low && offset <= high) expected.push_back({offset, opening});
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    ASSERT_EQ(count, expected.size());
    for (size_t k = 0; k < count; ++k) {
      SCOPED_TRACE("opening " + std::to_string(k));
      expectSame(taken[k].opening, expected[k].second);
      // Offsets count from 0, so the opening's own draw adds one: with a drawCount of 1000, offset
      // 4 gives 1005.
      EXPECT_EQ(taken[k].drawsAfter, drawCount + expected[k].first + 1);
    }
  }
}

TEST(DrawOrderMerge, TakenUpToCountsThoseMadeByThen) {
  std::mt19937 random(20261219);
  for (int round = 0; round < 100; ++round) {
    detail::TakenList taken(random() % 20);
    uint64_t draws = random() % 10;
    // Each step adds 1 to 5, so the counts rise strictly: from 3, steps of 2 and 5 give 5 and 10.
    for (Taken& t : taken) t = {{1, 0, false, false}, draws += 1 + random() % 5};
    // Goes from before the first opening to past the last. For counts 5 and 10, the answer is 0 at
    // 4, 1 at 5 and at 9, and 2 from 10 on.
    for (uint64_t made = 0; made <= draws + 2; ++made) {
      const auto expected = static_cast<size_t>(std::count_if(
          taken.begin(), taken.end(), [made](const Taken& t) { return t.drawsAfter <= made; }));
      EXPECT_EQ(detail::takenUpTo(taken.data(), taken.size(), made), expected) << made;
    }
  }
}

TEST(DrawOrderMerge, UndoesThoseMarkedTaken) {
  std::mt19937 random(20261219);
  const Window window = randomWindow(random, 4, 30, 60);
  std::vector<Opening> undone;
  for (const BandPart& part : window.parts) detail::undoTaken(part, undone);
  // Band by band, and by offset within a band, as the parts are undone. A cell drawn and taken
  // twice is expected twice.
  std::vector<Opening> expected;
  for (int32_t band = 0; band < 4; ++band)
    for (const auto& [offset, opening] : window.taken)
      if (opening.index / 30 == band) expected.push_back(opening);
  ASSERT_EQ(undone.size(), expected.size());
  for (size_t k = 0; k < undone.size(); ++k) expectSame(undone[k], expected[k]);
}

// The pending values of every band decided in the order of their offsets, as deciding them one
// at a time on a copy of the grid does.
TEST(DrawOrderMerge, PendingDecidedAsOneAtATime) {
  std::mt19937 random(20261219);
  for (int round = 0; round < 40; ++round) {
    // Every third round is a single row of 2000 cells; the others have sides of 20 to 39.
    const int32_t rows = round % 3 == 0 ? 1 : 20 + static_cast<int32_t>(random() % 20);
    const int32_t cols = round % 3 == 0 ? 2000 : 20 + static_cast<int32_t>(random() % 20);
    const int openings = static_cast<int>(random() % static_cast<uint32_t>(rows * cols));
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(rows) + " x " +
                 std::to_string(cols) + " after " + std::to_string(openings) + " openings");
    // The same size, seed and number of openings make both grids alike, so later differences come
    // from the two ways of deciding.
    DeciderGrid merged(rows, cols, 5, openings);
    DeciderGrid alone(rows, cols, 5, openings);
    const int bands = 1 + static_cast<int>(random() % 6);
    const int32_t cellCount = rows * cols;
    // Rounded up so that the last cell still falls in the last band: 2000 cells in 6 bands give
    // 334, and 1999 / 334 is 5.
    const int32_t bandSize = (cellCount + bands - 1) / bands;
    // Each band's pending values, its own in order, among marks of values decided already.
    std::vector<BandPart> parts(static_cast<size_t>(bands));
    std::vector<std::pair<uint32_t, int32_t>> pending;  // offset, cell
    for (uint32_t offset = 0; offset < 600; offset += static_cast<uint32_t>(1 + random() % 3)) {
      // Leaves out the first and the last cell, as expectSameGrid does.
      const auto cell = static_cast<int32_t>(1 + random() % static_cast<uint32_t>(cellCount - 2));
      BandPart& part = parts[static_cast<size_t>(cell / bandSize)];
      if (random() % 4 == 0) {
        part.marks.push_back(0);
        continue;
      }
      // The sizes before the pushes below are the indexes of the mark and the opening about to be
      // added.
      part.pending.push_back({offset, static_cast<uint32_t>(part.marks.size()),
                              static_cast<uint32_t>(part.openings.size())});
      part.marks.push_back(BandPart::kListed);
      // Only the cell is filled in. The other fields are compared later with what openIfAcceptable
      // returned, so deciding has to set them.
      part.openings.push_back({cell, 0, false, false});
      pending.push_back({offset, cell});
    }
    for (BandPart& part : parts) part.openings.push_back({});
    std::vector<size_t> heads;
    SharedCore::Tally tally;
    detail::decidePending(
        merged.core, tally, parts.size(), [&](size_t b) -> BandPart& { return parts[b]; }, heads);
    // Comes before expectSameGrid, which compares the grids' counts of acceptable and closed
    // cells.
    merged.core.settle(tally, false);

    // Stays -1 for a band none of whose pending values is taken.
    std::vector<int64_t> lastTaken(parts.size(), -1);
    std::vector<Opening> expected;
    // One opening can make a later cell unacceptable, so the values of all bands are tried
    // strictly by offset.
    for (const auto& [offset, cell] : pending) {
      if (const auto taken = alone.core.openIfAcceptable(cell)) {
        expected.push_back(*taken);
        lastTaken[static_cast<size_t>(cell / bandSize)] = offset;
      }
    }
    std::vector<Opening> taken;
    for (size_t b = 0; b < parts.size(); ++b) {
      EXPECT_EQ(parts[b].lastTaken, lastTaken[b]) << "band " << b;
      for (const BandPart::Pending& p : parts[b].pending)
        if ((parts[b].marks[p.mark] & BandPart::kTaken) != 0)
          taken.push_back(parts[b].openings[p.opening]);
    }
    // In the order of the bands, as the parts list them.
    std::stable_sort(expected.begin(), expected.end(), [&](const Opening& a, const Opening& b) {
      // Compares bands alone; the stable sort keeps the order of the offsets within each.
      return a.index / bandSize < b.index / bandSize;
    });
    ASSERT_EQ(taken.size(), expected.size());
    for (size_t k = 0; k < taken.size(); ++k) expectSame(taken[k], expected[k]);
    // Also finds a cell that was opened without its value being marked taken.
    expectSameGrid(merged.core, alone.core);
  }
}

}  // namespace
}  // namespace maze::testing
