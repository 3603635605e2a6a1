// Grids owned by a benchmark, laid out as the program lays them out.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "maze/huge_pages.h"

namespace maze::bench {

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
