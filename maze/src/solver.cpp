#include "maze/solver.h"

#include <initializer_list>

#include "maze/detail/fixed_divisor.h"

namespace maze {

namespace {

constexpr int32_t kUnreached = -1;
// How many queue entries ahead the cells that a search step reads are fetched.
constexpr int32_t kFetchAhead = 16;

// Reaches next from k if next is open and nothing reached it before, without a branch on
// either: which cells are open is all but random, and such branches mispredict often.
// The write at queue[tail] is kept only when next is reached; otherwise the next write takes its
// place. Once all N cells are in the queue the search is over, and the write goes to the last
// entry instead of past the end.
[[gnu::always_inline]] inline void reach(int32_t next, int32_t k, const int32_t* cells,
                                         int32_t* queue, int32_t* previous, int32_t& tail,
                                         int32_t cellCount) {
  const bool reached = (cells[next] != 0) & (previous[next] == kUnreached);
  previous[next] = reached ? k : previous[next];
  queue[tail - (tail == cellCount)] = next;
  tail += reached;
}

}  // namespace

int64_t solveMaze(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous) {
  const int32_t cellCount = rows * cols;
  const int32_t last = cellCount - 1;
  if (cellCount <= 0 || cells[0] == 0 || cells[last] == 0) return 0;
  for (int32_t k = 0; k < cellCount; ++k) previous[k] = kUnreached;
  previous[0] = 0;
  const detail::FixedDivisor columns(static_cast<uint32_t>(cols));
  int32_t head = 0;
  int32_t tail = 0;
  queue[tail++] = 0;
  // The queue never holds a cell twice, so N entries are room enough.
  while (head < tail && previous[last] == kUnreached) {
    // The cells of a later entry and of its rows above and below, fetched while this one runs.
    if (head + kFetchAhead < tail) {
      const int32_t later = queue[head + kFetchAhead];
      for (const int32_t* block :
           {static_cast<const int32_t*>(cells), static_cast<const int32_t*>(previous)}) {
        __builtin_prefetch(block + later);
        if (later >= cols) __builtin_prefetch(block + later - cols);
        if (later < cellCount - cols) __builtin_prefetch(block + later + cols);
      }
    }
    const int32_t k = queue[head++];
    const auto row = static_cast<int32_t>(columns.quotient(static_cast<uint32_t>(k)));
    const int32_t col = k - row * cols;
    if (row > 0) reach(k - cols, k, cells, queue, previous, tail, cellCount);
    if (row < rows - 1) reach(k + cols, k, cells, queue, previous, tail, cellCount);
    if (col > 0) reach(k - 1, k, cells, queue, previous, tail, cellCount);
    if (col < cols - 1) reach(k + 1, k, cells, queue, previous, tail, cellCount);
  }
  if (previous[last] == kUnreached) return 0;
  int64_t length = 1;
  for (int32_t k = last; k != 0; k = previous[k], ++length) cells[k] = kPathCell;
  cells[0] = kPathCell;
  return length;
}

}  // namespace maze
