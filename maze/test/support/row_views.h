// Row views over a grid that a test owns.
#pragma once

#include <cstdint>
#include <vector>

namespace maze::testing {

// Entry r points at cell (r, 0) of the rows x cols grid in cells.
inline std::vector<int32_t*> rowViewsOf(std::vector<int32_t>& cells, int32_t rows, int32_t cols) {
  std::vector<int32_t*> views(static_cast<size_t>(rows));
  for (int32_t r = 0; r < rows; ++r)
    views[static_cast<size_t>(r)] =
        cells.data() + static_cast<size_t>(r) * static_cast<size_t>(cols);
  return views;
}

}  // namespace maze::testing
