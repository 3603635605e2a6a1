// The deciders' windows of draws: where each begins, how many values each of its segments holds,
// and whether it is sparse.
#pragma once

#include <cstdint>

#include "maze/detail/run_plan.h"

namespace maze::detail {

// Where a window begins, in values from the first window's start, and the values of each of its
// segments (a segment: a part of the window read at a time); sparse ones are those of a sparse
// window, in which only the values that name an acceptable cell are kept.
struct WindowShape {
  uint64_t start = 0;
  uint64_t segmentLength = 0;  // values a segment
  bool sparse = false;
};

// The windows of S segments of `segmentLength` values, on a grid of N cells: windows g-2 .. g+3 at
// any time, in a ring of eight. The windows follow each other with no gap; a window's shape is
// chosen from the cells acceptable when it is planned, two windows ahead. The taker plans (begin(),
// planAfter()) before it releases a window to the deciders; a decider reads the shapes of the
// window released to it and of the one after it, whose claimed segments it reads meanwhile
// (shapeOf() and what follows from it): both planned before that release, and not changed by the
// taker while the decider may read them.
class WindowPlan {
 public:
  // A sparse window holds up to this many times the values of another.
  static constexpr uint64_t kMostGrowth = 256;

  // How far a cell's neighbourhood reaches in cell indices: a row and a cell, or on a grid of
  // one row a cell.
  static int32_t reachOf(int32_t rows, int32_t cols) { return rows > 1 ? cols + 1 : 1; }

  // The draws of an opening that take an acceptable cell and nothing else: 1 .. 10N-1.
  static uint64_t budgetOf(int32_t cellCount) {
    return uint64_t{10} * static_cast<uint64_t>(cellCount) - 1;
  }

  // Whether D bands of windows of D x deciderLength values serve the grid: each band at least 8
  // reaches long, so that few values are pending; and two windows within an opening's budget, so
  // that the test before each window (a window is decided only while the opening that runs into
  // it stays within its budget there) never lets an opening run out of it.
  static bool suits(int32_t rows, int32_t cols, int deciders, uint32_t deciderLength) {
    const int32_t cellCount = rows * cols;
    const int64_t length = int64_t{deciders} * deciderLength;
    return deciders >= 2 && cellCount / deciders >= 8 * reachOf(rows, cols) &&
           2 * length < int64_t{10} * cellCount - 1;
  }

  // The largest power of two up to kMostGrowth by which a window can grow and two such windows
  // stay within an opening's budget.
  static uint64_t mostGrowthOf(int32_t cellCount, int segments, uint32_t segmentLength) {
    uint64_t growth = 1;
    const uint64_t length = uint64_t{segmentLength} * static_cast<uint64_t>(segments);
    while (growth < kMostGrowth && 4 * growth * length < budgetOf(cellCount)) growth *= 2;
    return growth;
  }

  // Windows of S x segmentLength values, sparse once no more than sparseWindowAcceptableCells(N)
  // (run_plan.h) cells are acceptable: then as many times longer as the acceptable cells are
  // fewer than all of them (a power of two, up to mostGrowthOf()), so that about as many values
  // are kept as there are in other windows.
  WindowPlan(int32_t cellCount, int segments, uint32_t segmentLength)
      : cellCount_(cellCount),
        segments_(static_cast<uint64_t>(segments)),
        segmentLength_(segmentLength),
        mostGrowth_(mostGrowthOf(cellCount, segments, segmentLength)),
        sparseWindowAcceptableCells_(sparseWindowAcceptableCells(cellCount)) {}

  // The shape of a window planned with this many acceptable cells, but its start.
  WindowShape shapeFor(int32_t acceptable) const {
    if (acceptable > sparseWindowAcceptableCells_) return {0, segmentLength_, false};
    uint64_t growth = 1;
    while (growth < mostGrowth_ &&
           2 * growth * static_cast<uint64_t>(acceptable) <= static_cast<uint64_t>(cellCount_))
      growth *= 2;
    return {0, growth * segmentLength_, true};
  }

  // Plans the first two windows, with this many cells acceptable as they begin. On the taker.
  void begin(int32_t acceptable) {
    shapes_[0] = shapeFor(acceptable);
    shapes_[1] = shapeFor(acceptable);
    shapes_[1].start = lengthOf(0);
  }

  // Plans window g+2, with this many cells acceptable, right after window g+1. On the taker,
  // before it releases window g+1.
  void planAfter(uint64_t g, int32_t acceptable) {
    WindowShape& after = shapes_[(g + 2) & kRing];
    after = shapeFor(acceptable);
    after.start = endOf(g + 1);
  }

  // Window g's shape, once it is planned and while the window before it may still be read. On
  // the taker, and on the deciders for the windows released to them and the one after.
  const WindowShape& shapeOf(uint64_t g) const { return shapes_[g & kRing]; }
  uint64_t windowStart(uint64_t g) const { return shapeOf(g).start; }
  uint64_t lengthOf(uint64_t g) const { return shapeOf(g).segmentLength * segments_; }
  uint64_t endOf(uint64_t g) const { return windowStart(g) + lengthOf(g); }
  // The values of a segment of a window that is not sparse.
  uint64_t segmentLength() const { return segmentLength_; }

 private:
  int32_t cellCount_;
  uint64_t segments_;
  uint64_t segmentLength_;               // values of a segment of each window but the sparse ones
  uint64_t mostGrowth_;                  // of a sparse window
  int32_t sparseWindowAcceptableCells_;  // at most this many acceptable cells, a window is sparse
  static constexpr uint64_t kRing = 7;   // the ring's places, less one
  WindowShape shapes_[kRing + 1];
};

}  // namespace maze::detail
