// Grids owned by a benchmark, laid out as the program lays them out.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "maze/huge_pages.h"

namespace maze::bench {

// On a shared host the speed of any program can swing by 2x over minutes (this project's VM
// does): the quick cases run five times over and show the median and the best beside the mean,
// so that a slow stretch shows as one.
inline void repeated(benchmark::internal::Benchmark* cases) {
  cases->Repetitions(5)
      ->ComputeStatistics("min",
                          [](const std::vector<double>& times) {
                            return *std::min_element(times.begin(), times.end());
                          })
      ->DisplayAggregatesOnly(true);
}

struct Blocks {
  Blocks(int32_t rowCount, int32_t colCount)
      : rows(rowCount),
        cols(colCount),
        rowViews(new int32_t*[static_cast<size_t>(rows)]),
        parent(new int32_t[cellCount()]),
        cells(new int32_t[cellCount()]),
        rank(new int32_t[cellCount()]) {
    for (int32_t* block : {parent.get(), cells.get(), rank.get()})
      adviseHugePages(block, cellCount() * sizeof(int32_t));
    for (int32_t r = 0; r < rows; ++r)
      rowViews[static_cast<size_t>(r)] =
          cells.get() + static_cast<size_t>(r) * static_cast<size_t>(cols);
  }
  size_t cellCount() const { return static_cast<size_t>(rows) * static_cast<size_t>(cols); }

  int32_t rows;
  int32_t cols;
  std::unique_ptr<int32_t*[]> rowViews;
  std::unique_ptr<int32_t[]> parent;
  std::unique_ptr<int32_t[]> cells;
  std::unique_ptr<int32_t[]> rank;
};

}  // namespace maze::bench
