// Arbitrary bytes as a grid for the path search, against a plain breadth-first search from the
// first cell: byte 0 and 1 are the rows and the columns (1 to 64), byte 2 the room of the
// search from the first cell (none, a few entries or all it may take) and the threads that set
// the marks, and the bits of the rest the cells, row by row (1 open; open where the bytes run
// out). Both must give the same length and mark the same cells.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "maze/solver.h"

namespace {

// Breadth first from the first cell, the neighbours in the order up, down, left, right, each
// cell reached from the first cell that reaches it, the path traced back from the last cell.
int64_t plainSolve(std::vector<int32_t>& cells, int32_t rows, int32_t cols) {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const int32_t rows = 1 + data[0] % 64;
  const int32_t cols = 1 + data[1] % 64;
  const int64_t rooms[] = {0, 64, 100, 300, INT64_MAX};
  maze::detail::SolvePlan plan;
  plan.fromFirstRoom = rooms[data[2] % 5];
  plan.threads = 1 + (data[2] / 5) % 3;
  const auto cellCount = static_cast<size_t>(rows * cols);
  std::vector<int32_t> cells(cellCount, 1);
  for (size_t k = 0; k < cellCount && 3 + k / 8 < size; ++k)
    cells[k] = (data[3 + k / 8] >> (k % 8)) & 1;
  std::vector<int32_t> plain = cells;
  const int64_t plainLength = plainSolve(plain, rows, cols);
  // Blocks seeded with a wrong value, so that a search that trusts their contents fails.
  std::vector<int32_t> queue(cellCount, 12345);
  std::vector<int32_t> previous(cellCount, 0x01010101);
  const int64_t length =
      maze::detail::solveMazeAs(rows, cols, cells.data(), queue.data(), previous.data(), plan);
  if (length != plainLength || cells != plain) std::abort();
  return 0;
}
