// The shortest way through a finished maze.
#pragma once

#include <cstdint>

namespace maze {

// The value that solveMaze writes into the cells of the path.
inline constexpr int32_t kPathCell = 2;

// Finds one shortest chain of open cells from the first cell (0) to the last (N-1), cells meeting
// edge to edge: of all such chains, the one that a breadth-first search from the first cell
// traces back when it looks at the neighbours in the order up, down, left, right and each cell
// is reached from the first cell that reaches it. That is the chain that, from the first cell
// on, always goes the first way of up, down, left, right that still leads along a shortest
// chain; it is found so, by a search from the last cell, level by level, that marks each cell
// with its distance modulo 3. The chain is a function of the grid alone. Writes kPathCell into
// its cells and gives their count, both ends included; gives 0 and writes nothing when the
// last cell cannot be reached. cells is the finished grid (0 a wall, anything else open);
// queue and previous are blocks of N entries whose contents are overwritten (the forest's
// arrays, once the maze is made): previous holds the marks, a byte a cell, queue two levels at
// a time. On large grids the search runs in bands of rows on up to four of `threads` threads
// (detail::bandsFor). No recursion, and nothing allocated but the threads.
int64_t solveMaze(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous,
                  int threads = 1);

namespace detail {

// The bands that solveMaze searches a grid in on `threads` threads: one but on large grids.
int32_t bandsFor(int32_t rows, int32_t cols, int threads);

// solveMaze in `bands` bands of rows, each on a thread of its own, whatever the grid's size
// (as many as it has stripes of 64 rows, at most four; one on grids of fewer than 16 columns).
// The path is the same for any number.
int64_t solveMazeInBands(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue,
                         int32_t* previous, int32_t bands);

}  // namespace detail

}  // namespace maze
