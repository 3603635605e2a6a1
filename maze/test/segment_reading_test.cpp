// A decider's reading of its segments against drawing the values one at a time: every value, or
// in a sparse window those whose cell is acceptable, and the same sorted by band.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "decider_grids.h"
#include "maze/detail/fixed_divisor.h"
#include "maze/detail/segment_reading.h"

namespace maze::testing {
namespace {

using detail::BandValue;
using detail::FixedDivisor;
using Reader = detail::SegmentReader<SharedCore>;

struct ReadCase {
  const char* name;
  int32_t rows;
  int32_t cols;
  int openings;  // taken before the segments are read
  int bands;
  uint64_t length;  // values a segment, a multiple of GlibcRandom::kAhead
  bool sparse;
};

TEST(SegmentReader, AsDrawingOneAtATime) {
  const ReadCase cases[] = {
      {"every value, many rows", 40, 50, 300, 4, 256, false},
      {"every value, one row", 1, 3000, 500, 7, 64, false},
      {"sparse, most cells acceptable", 40, 50, 50, 4, 512, true},
      {"sparse, few acceptable", 40, 50, 900, 3, 1024, true},
      {"sparse, segments of several blocks", 30, 30, 300, 5, 2048 + 32, true},
      {"sparse, as many blocks as the flags are tested behind", 30, 30, 300, 5,
       Reader::kTestLag * Reader::kSparseBlock, true},
      {"sparse, one column", 2000, 1, 600, 6, 320, true},
      {"sparse, none acceptable", 10, 10, 200, 2, 256, true},
      // Ten acceptable cells in 512 summary groups: after its first block, a segment passes
      // few values, and the summary is tested a run at a time.
      {"sparse, few groups with a flag", 1, 65536, 65524, 4, 4096, true},
  };
  std::mt19937 random(20261219);
  for (const ReadCase& row : cases) {
    SCOPED_TRACE(row.name);
    DeciderGrid grid(row.rows, row.cols, 7, row.openings);
    const SharedCore& core = grid.core;
    const int32_t cellCount = core.cellCount();
    const auto bandSize = (cellCount + row.bands - 1) / row.bands;
    const FixedDivisor bandOf(static_cast<uint32_t>(bandSize));
    // A sparse segment grows its vectors as it needs to; one of every value is read into its own.
    const uint64_t room = row.sparse ? row.length / 4 : row.length;
    Reader reader(core.draws(), static_cast<size_t>(room), static_cast<size_t>(row.bands));
    GlibcRandom oneAtATime = core.draws();
    uint64_t drawn = 0;
    uint64_t start = 0;
    for (unsigned segment = 0; segment < 6; ++segment) {
      SCOPED_TRACE("segment " + std::to_string(segment));
      // Segments follow each other, or leave others' values between them.
      start += random() % 3 * row.length;
      const auto first = static_cast<uint32_t>(random() % 100000);
      const unsigned w = segment & 1;
      std::vector<uint32_t> starts(static_cast<size_t>(row.bands) + 1, 99);
      reader.read(core, w, start, first, row.length, row.sparse, bandOf, starts.data());

      for (; drawn < start; ++drawn) oneAtATime.next();
      std::vector<BandValue> expected;
      for (uint64_t k = 0; k < row.length; ++k) {
        const int32_t cell = core.cellOf(oneAtATime.next());
        if (!row.sparse || core.grid().isAcceptable(cell))
          expected.push_back({first + static_cast<uint32_t>(k), cell});
      }
      drawn += row.length;
      start += row.length;

      ASSERT_EQ(reader.kept(w), expected.size());
      for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(reader.values(w)[k].offset, expected[k].offset) << "value " << k;
        ASSERT_EQ(reader.values(w)[k].cell, expected[k].cell) << "value " << k;
      }
      std::stable_sort(expected.begin(), expected.end(), [&](BandValue a, BandValue b) {
        return a.cell / bandSize < b.cell / bandSize;
      });
      for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_EQ(reader.sorted(w)[k].offset, expected[k].offset) << "sorted value " << k;
        ASSERT_EQ(reader.sorted(w)[k].cell, expected[k].cell) << "sorted value " << k;
      }
      for (int band = 0; band <= row.bands; ++band) {
        const auto before = std::count_if(expected.begin(), expected.end(),
                                          [&](BandValue v) { return v.cell / bandSize < band; });
        EXPECT_EQ(starts[static_cast<size_t>(band)], static_cast<uint32_t>(before))
            << "band " << band;
      }
    }
  }
}

// The slot of the window before stays as it was read while the next one is read into the other.
TEST(SegmentReader, TheOtherSlotStays) {
  DeciderGrid grid(20, 20, 3, 100);
  const SharedCore& core = grid.core;
  const FixedDivisor bandOf(100);
  Reader reader(core.draws(), 64, 4);
  std::vector<uint32_t> starts(5);
  reader.read(core, 0, 0, 0, 64, false, bandOf, starts.data());
  const std::vector<BandValue> first(reader.values(0), reader.values(0) + reader.kept(0));
  reader.read(core, 1, 64, 64, 128, true, bandOf, starts.data());
  ASSERT_EQ(reader.kept(0), first.size());
  for (size_t k = 0; k < first.size(); ++k) {
    EXPECT_EQ(reader.values(0)[k].offset, first[k].offset);
    EXPECT_EQ(reader.values(0)[k].cell, first[k].cell);
  }
}

}  // namespace
}  // namespace maze::testing
