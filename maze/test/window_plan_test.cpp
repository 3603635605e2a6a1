// The deciders' window plan: which grids the deciders serve, and the windows' shapes, against
// figures worked out by hand and against planning every window in one list.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "maze/detail/window_plan.h"

namespace maze::testing {
namespace {

using detail::WindowPlan;
using detail::WindowShape;

struct PlanCase {
  const char* name;
  int32_t rows;
  int32_t cols;
  int deciders;
  uint32_t length;  // values a decider, in one segment each
  bool suits;       // each band 8 reaches long, two windows within the budget 10N - 1
  uint64_t
      mostGrowth;  // the largest power of two, up to 256, with 4 x growth x D x length < 10N - 1
};

TEST(WindowPlan, WhichGridsItServes) {
  const PlanCase cases[] = {
      // 1000 x 1000: bands of 250000 cells against 8 x 1001; 4 x 256 x 16384 < 10^7 - 1.
      {"1000 x 1000, 4 deciders", 1000, 1000, 4, 4096, true, 256},
      {"one decider", 1000, 1000, 1, 4096, false, 256},
      // 13 bands of 76923 cells against 8 x 1001; 4 x 32 x 53248 < 10^7 - 1 <= 4 x 64 x 53248.
      {"1000 x 1000, 13 deciders", 1000, 1000, 13, 4096, true, 64},
      // Bands of 8008 cells exactly: 8 reaches of 1001.
      {"bands of 8 reaches", 32032, 1000, 4000, 1, true, 256},
      {"bands short of 8 reaches", 32031, 1000, 4000, 1, false, 256},
      // One row: reach 1, so bands of 8 cells serve; two windows of 8 values against
      // 10 x 64 - 1 = 639; 4 x 16 x 8 < 639 <= 4 x 32 x 8.
      {"one row of 64", 1, 64, 8, 1, true, 32},
      {"one row of 63", 1, 63, 8, 1, false, 32},
      // Two windows of 2 x 320 = 640 values, against a budget of 639.
      {"windows past the budget", 1, 64, 2, 160, false, 1},
      {"windows just within it", 1, 64, 2, 159, true, 1},
      // One column: cols 1, reach 2, bands of 16 cells; 4 x 8 x 16 < 639 <= 4 x 16 x 16.
      {"one column", 64, 1, 4, 4, true, 16},
      {"one column, bands too short", 60, 1, 4, 4, false, 16},
  };
  for (const PlanCase& row : cases) {
    SCOPED_TRACE(row.name);
    const int32_t cellCount = row.rows * row.cols;
    EXPECT_EQ(WindowPlan::suits(row.rows, row.cols, row.deciders, row.length), row.suits);
    EXPECT_EQ(WindowPlan::mostGrowthOf(cellCount, row.deciders, row.length), row.mostGrowth);
    EXPECT_EQ(WindowPlan::budgetOf(cellCount), uint64_t{10} * static_cast<uint64_t>(cellCount) - 1);
  }
}

struct ShapeCase {
  const char* name;
  int32_t acceptable;
  WindowShape shape;  // but the start
};

TEST(WindowPlan, ShapeForTheCellsAcceptable) {
  // 1000 x 1000 cells, 4 deciders of 4096 values a segment, sparse from N/8 = 125000 on: a sparse
  // window grows by the power of two that brings its values times the part of the cells acceptable
  // to half a window or more, up to 256.
  const WindowPlan plan(1000 * 1000, 4, 4096);
  const ShapeCase cases[] = {
      {"every cell", 999998, {0, 4096, false}},
      {"just above sparse", 125001, {0, 4096, false}},
      {"at sparse", 125000, {0, 8 * 4096, true}},  // 2 x 8 x 125000 > 10^6 >= 2 x 4 x 125000
      {"a little fewer", 124999, {0, 8 * 4096, true}},
      {"at 62500", 62500, {0, 16 * 4096, true}},
      {"at 62499", 62499, {0, 16 * 4096, true}},
      {"at 3907", 3907, {0, 128 * 4096, true}},  // 2 x 128 x 3907 > 10^6 >= 2 x 64 x 3907
      {"at 3906", 3906, {0, 256 * 4096, true}},
      {"few", 10, {0, 256 * 4096, true}},
      {"none", 0, {0, 256 * 4096, true}},
  };
  for (const ShapeCase& row : cases) {
    SCOPED_TRACE(row.name);
    const WindowShape shape = plan.shapeFor(row.acceptable);
    EXPECT_EQ(shape.start, 0u);
    EXPECT_EQ(shape.segmentLength, row.shape.segmentLength);
    EXPECT_EQ(shape.sparse, row.shape.sparse);
  }
  // Capped by the budget: on 100 x 100 cells, 4 x 16 x 4 x 256 < 10^5 - 1 <= 4 x 32 x 4 x 256.
  const WindowPlan small(100 * 100, 4, 256);  // sparse from 1250 on
  EXPECT_EQ(small.shapeFor(1).segmentLength, 32u * 256);
  EXPECT_EQ(small.shapeFor(1250).segmentLength, 8u * 256);  // 2 x 4 x 1250 <= 10^4 < 2 x 8 x 1250
}

// Planning window g+2 as window g+1 is released, in a ring of four, gives the windows that
// planning each in one list gives, with no gap between them, and leaves windows g and g+1 as
// they were.
TEST(WindowPlan, RingAsOneList) {
  std::mt19937 random(20261219);
  for (int round = 0; round < 50; ++round) {
    const auto cellCount = static_cast<int32_t>(1000 + random() % 1000000);
    const int deciders = 2 + static_cast<int>(random() % 12);
    const auto length = static_cast<uint32_t>(32 * (1 + random() % 128));
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(cellCount) + " cells, " +
                 std::to_string(deciders) + " x " + std::to_string(length));
    WindowPlan plan(cellCount, deciders, length);
    // The cells acceptable as each window is planned, fewer and fewer.
    std::vector<int32_t> acceptable{cellCount - 2};
    for (int g = 1; g < 40; ++g)
      acceptable.push_back(
          std::max(0, acceptable.back() -
                          static_cast<int32_t>(random() % static_cast<unsigned>(cellCount / 16))));
    // One list: windows 0 and 1 with the cells acceptable at the start, window g+2 with those
    // acceptable once window g is decided.
    std::vector<WindowShape> list;
    uint64_t start = 0;
    for (size_t g = 0; g < acceptable.size(); ++g) {
      WindowShape shape = plan.shapeFor(g < 2 ? acceptable[0] : acceptable[g - 2 + 1]);
      shape.start = start;
      start += shape.segmentLength * static_cast<uint64_t>(deciders);
      list.push_back(shape);
    }
    plan.begin(acceptable[0]);
    for (uint64_t g = 0; g + 2 < list.size(); ++g) {
      const WindowShape before[2] = {plan.shapeOf(g), plan.shapeOf(g + 1)};
      plan.planAfter(g, acceptable[g + 1]);
      for (uint64_t w = g; w < g + 3; ++w) {
        SCOPED_TRACE("window " + std::to_string(w));
        EXPECT_EQ(plan.windowStart(w), list[w].start);
        EXPECT_EQ(plan.shapeOf(w).segmentLength, list[w].segmentLength);
        EXPECT_EQ(plan.shapeOf(w).sparse, list[w].sparse);
        EXPECT_EQ(plan.lengthOf(w), list[w].segmentLength * static_cast<uint64_t>(deciders));
        EXPECT_EQ(plan.endOf(w), plan.windowStart(w) + plan.lengthOf(w));
      }
      EXPECT_EQ(plan.windowStart(g), before[0].start);
      EXPECT_EQ(plan.windowStart(g + 1), before[1].start);
    }
  }
}

}  // namespace
}  // namespace maze::testing
