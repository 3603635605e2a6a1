// Arbitrary bytes as a grid for the path search, against a plain breadth-first search from the
// first cell: byte 0 and 1 are the rows and the columns (1 to 64), byte 2 the room of the
// search from the first cell (none, a few entries or all it may take) and the threads that set
// the marks, and the bits of the rest the cells, row by row (1 open; open where the bytes run
// out). Both must give the same length and mark the same cells.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "maze/solver.h"
#include "plain_path.h"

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
  const int64_t plainLength = maze::testing::plainSolve(plain, rows, cols);
  // Blocks seeded with a wrong value, so that a search that trusts their contents fails.
  std::vector<int32_t> queue(cellCount, 12345);
  std::vector<int32_t> previous(cellCount, 0x01010101);
  const int64_t length =
      maze::detail::solveMazeAs(rows, cols, cells.data(), queue.data(), previous.data(), plan);
  if (length != plainLength || cells != plain) std::abort();
  return 0;
}
