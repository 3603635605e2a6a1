// A band's decisions against deciding the same values one at a time on a copy of the grid: a
// value whose neighbourhood leaves the band, or holds a pending value before it (of its window
// or the one before), is pending; every other is decided as drawing it alone decides it.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decider_grids.h"
#include "maze/detail/band_decisions.h"
#include "maze/detail/shares.h"
#include "maze/detail/window_plan.h"

namespace maze::testing {
namespace {

using detail::BandPart;
using detail::BandSlice;
using detail::BandValue;
using detail::Opening;

struct DecideCase {
  const char* name;
  int32_t rows;
  int32_t cols;
  int openings;  // taken before the windows
  int bands;
  int segments;
  int valuesPerSegment;  // of each band, at most
};

// What deciding one at a time gives a band's values, in order, on `core`, with the cells of
// `pendingCells` pending from the window before: its part as the band's decisions should leave
// it. pendingCells ends with the window's own pending cells.
BandPart oneAtATime(SharedCore& core, int32_t first, int32_t end, int32_t reach,
                    const std::vector<std::vector<BandValue>>& segments,
                    std::vector<int32_t>& pendingCells) {
  BandPart part;
  std::vector<int32_t> before;
  before.swap(pendingCells);
  const auto nearPending = [&](int32_t cell) {
    const int32_t rowsAround = core.rows() > 1 ? 1 : 0;
    for (const std::vector<int32_t>* cells : {&before, &pendingCells}) {
      for (const int32_t pending : *cells) {
        for (int32_t j = -rowsAround; j <= rowsAround; ++j) {
          const int32_t d = pending - (cell + j * core.cols());
          if (d >= -1 && d <= 1) return true;
        }
      }
    }
    return false;
  };
  for (const std::vector<BandValue>& segment : segments) {
    part.segmentStarts.push_back(
        {static_cast<uint32_t>(part.marks.size()), static_cast<uint32_t>(part.openings.size())});
    for (const BandValue value : segment) {
      if (value.cell < first + reach || value.cell >= end - reach || nearPending(value.cell)) {
        part.pending.push_back({value.offset, static_cast<uint32_t>(part.marks.size()),
                                static_cast<uint32_t>(part.openings.size())});
        part.marks.push_back(BandPart::kListed);
        part.openings.push_back({value.cell, 0, false, false});
        part.offsets.push_back(value.offset);
        pendingCells.push_back(value.cell);
      } else if (const auto taken = core.openIfAcceptable(value.cell)) {
        part.marks.push_back(BandPart::kListed | BandPart::kTaken);
        part.openings.push_back(*taken);
        part.offsets.push_back(value.offset);
        part.lastTaken = value.offset;
      } else {
        part.marks.push_back(0);
      }
    }
  }
  part.openings.push_back({});
  return part;
}

void expectSamePart(const BandPart& part, const BandPart& expected) {
  EXPECT_EQ(part.marks, expected.marks);
  ASSERT_EQ(part.openings.size(), expected.openings.size());
  for (size_t k = 0; k + 1 < expected.openings.size(); ++k) {
    const Opening& a = part.openings[k];
    const Opening& b = expected.openings[k];
    EXPECT_EQ(a.index, b.index) << "opening " << k;
    EXPECT_EQ(a.neighbours, b.neighbours) << "opening " << k;
    EXPECT_EQ(a.stuck, b.stuck) << "opening " << k;
    EXPECT_EQ(a.forced, b.forced) << "opening " << k;
  }
  ASSERT_EQ(part.pending.size(), expected.pending.size());
  for (size_t k = 0; k < expected.pending.size(); ++k) {
    EXPECT_EQ(part.pending[k].offset, expected.pending[k].offset) << "pending " << k;
    EXPECT_EQ(part.pending[k].mark, expected.pending[k].mark) << "pending " << k;
    EXPECT_EQ(part.pending[k].opening, expected.pending[k].opening) << "pending " << k;
  }
  EXPECT_EQ(part.offsets, expected.offsets);
  ASSERT_EQ(part.segmentStarts.size(), expected.segmentStarts.size());
  for (size_t k = 0; k < expected.segmentStarts.size(); ++k) {
    EXPECT_EQ(part.segmentStarts[k].mark, expected.segmentStarts[k].mark) << "segment " << k;
    EXPECT_EQ(part.segmentStarts[k].opening, expected.segmentStarts[k].opening) << "segment " << k;
  }
  EXPECT_EQ(part.lastTaken, expected.lastTaken);
}

TEST(BandDecisions, AsDecidingOneAtATime) {
  const DecideCase cases[] = {
      {"many rows", 60, 40, 200, 4, 4, 60},
      {"many rows, crowded", 60, 20, 100, 3, 3, 200},
      {"few cells acceptable", 60, 40, 1400, 4, 4, 60},
      {"one row", 1, 4000, 500, 5, 5, 100},
      {"one row, crowded", 1, 400, 50, 4, 2, 200},
      {"one column", 600, 1, 100, 4, 3, 40},
      {"two columns", 400, 2, 100, 3, 3, 40},
  };
  std::mt19937 random(20261219);
  for (const DecideCase& row : cases) {
    SCOPED_TRACE(row.name);
    DeciderGrid decided(row.rows, row.cols, 11, row.openings);
    DeciderGrid alone(row.rows, row.cols, 11, row.openings);
    const int32_t cellCount = decided.core.cellCount();
    const int32_t bandSize = (cellCount + row.bands - 1) / row.bands;
    const int32_t reach = detail::WindowPlan::reachOf(row.rows, row.cols);
    for (int t = 0; t < row.bands; ++t) {
      const detail::CellRange band = detail::bandCells(cellCount, bandSize, t);
      detail::BandDecisions<SharedCore> decisions(band.first, band.end, reach);
      SharedCore::Tally tally;
      BandPart part;
      std::vector<int32_t> pendingCells;
      // Three windows: the second has the first's pending values before it, the third only the
      // second's.
      for (int window = 0; window < 3; ++window) {
        SCOPED_TRACE("band " + std::to_string(t) + ", window " + std::to_string(window));
        std::vector<std::vector<BandValue>> segments(static_cast<size_t>(row.segments));
        uint32_t offset = 0;
        for (std::vector<BandValue>& segment : segments) {
          const auto count =
              static_cast<int>(random() % static_cast<unsigned>(row.valuesPerSegment + 1));
          for (int k = 0; k < count; ++k) {
            offset += static_cast<uint32_t>(1 + random() % 3);
            // Half of them near the band's ends, where pending values begin and spread from.
            const int32_t width = band.end - band.first;
            const int32_t nearEnds = std::min(width, 3 * reach);
            int32_t cell =
                band.first + static_cast<int32_t>(random() % static_cast<unsigned>(width));
            if (random() % 2 == 0) {
              const auto at = static_cast<int32_t>(random() % static_cast<unsigned>(nearEnds));
              cell = random() % 2 == 0 ? band.first + at : band.end - 1 - at;
            }
            if (cell < 1 || cell > cellCount - 2) continue;
            segment.push_back({offset, cell});
          }
        }
        const auto valuesOf = [&](size_t s) {
          return BandSlice{segments[s].data(), static_cast<uint32_t>(segments[s].size())};
        };
        decisions.decide(decided.core, segments.size(), valuesOf, part, tally);
        decided.core.settle(tally);
        const BandPart expected =
            oneAtATime(alone.core, band.first, band.end, reach, segments, pendingCells);
        expectSamePart(part, expected);
        expectSameGrid(decided.core, alone.core);
      }
    }
  }
}

}  // namespace
}  // namespace maze::testing
