#include "maze/solver.h"

namespace maze {

int64_t solveMaze(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous) {
  const int32_t cellCount = rows * cols;
  const int32_t last = cellCount - 1;
  if (cellCount <= 0 || cells[0] == 0 || cells[last] == 0) return 0;
  constexpr int32_t kUnreached = -1;
  for (int32_t k = 0; k < cellCount; ++k) previous[k] = kUnreached;
  previous[0] = 0;
  int32_t head = 0;
  int32_t tail = 0;
  queue[tail++] = 0;
  // Reaches the open neighbour next from k, if nothing reached it before.
  const auto reach = [&](int32_t next, int32_t k) {
    if (cells[next] == 0 || previous[next] != kUnreached) return;
    previous[next] = k;
    queue[tail++] = next;
  };
  while (head < tail && previous[last] == kUnreached) {
    const int32_t k = queue[head++];
    const int32_t row = k / cols;
    const int32_t col = k - row * cols;
    if (row > 0) reach(k - cols, k);
    if (row < rows - 1) reach(k + cols, k);
    if (col > 0) reach(k - 1, k);
    if (col < cols - 1) reach(k + 1, k);
  }
  if (previous[last] == kUnreached) return 0;
  int64_t length = 1;
  for (int32_t k = last; k != 0; k = previous[k], ++length) cells[k] = kPathCell;
  cells[0] = kPathCell;
  return length;
}

}  // namespace maze
