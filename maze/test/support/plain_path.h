// The path search as the program first made it, the plain model of the path's choice that the
// optimized search must match cell for cell.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "maze/solver.h"

namespace maze::testing {

// The search as the program first made it, the plain model of the path's choice: breadth first
// from the first cell, the neighbours in the order up, down, left, right, each cell reached from
// the first cell that reaches it, the path traced back from the last cell. Gives the grid with
// the path marked, and its length (0 and the grid unmarked when there is none).
inline int64_t plainSolve(std::vector<int32_t>& cells, int32_t rows, int32_t cols) {
  const int32_t n = rows * cols;
  if (cells[0] == 0 || cells[static_cast<size_t>(n - 1)] == 0) return 0;
  std::vector<int32_t> previous(static_cast<size_t>(n), -1);
  std::deque<int32_t> queue{0};
  previous[0] = 0;
  while (!queue.empty() && previous[static_cast<size_t>(n - 1)] == -1) {
    const int32_t k = queue.front();
    queue.pop_front();
    const int32_t r = k / cols;
    const int32_t c = k % cols;
    const int32_t next[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
    for (const auto& [nr, nc] : next) {
      if (nr < 0 || nr >= rows || nc < 0 || nc >= cols) continue;
      const int32_t j = nr * cols + nc;
      if (cells[static_cast<size_t>(j)] == 0 || previous[static_cast<size_t>(j)] != -1) continue;
      previous[static_cast<size_t>(j)] = k;
      queue.push_back(j);
    }
  }
  if (previous[static_cast<size_t>(n - 1)] == -1) return 0;
  int64_t length = 1;
  for (int32_t k = n - 1; k != 0; k = previous[static_cast<size_t>(k)], ++length)
    cells[static_cast<size_t>(k)] = maze::kPathCell;
  cells[0] = maze::kPathCell;
  return length;
}

}  // namespace maze::testing
