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
// chain; it is found so, by a search level by level that marks each cell with its distance to
// the last cell, or its detours from both ends, modulo 3, then a walk from the first cell. The
// chain is a function of the grid alone. Writes kPathCell into its cells and gives their count,
// both ends included; gives 0 and writes nothing when the last cell cannot be reached. cells is
// the finished grid (0 a wall, anything else open); queue and previous are blocks of N entries
// whose contents are overwritten (the forest's arrays, once the maze is made): previous holds
// the marks, a byte a cell, and in what they leave the levels of the search from the first
// cell; queue two levels at a time of the search from the last cell, then the cells found to
// lie on shortest chains. On large grids the search runs in bands of rows on up to four of
// `threads` threads (detail::bandsFor); on smaller ones it goes from both ends on the calling
// thread, the marks that it starts from set on up to `threads` (detail::threadsToMark). No
// recursion, and nothing allocated but the threads: std::bad_alloc when one cannot be started
// for want of memory (a thread refused otherwise is done without).
int64_t solveMaze(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous,
                  int threads = 1);

namespace detail {

// The bands that solveMaze searches a grid in on `threads` threads: one but on large grids.
int32_t bandsFor(int32_t rows, int32_t cols, int threads);

// How solveMaze goes about a grid, which the tests set as they need whatever the grid's size.
// The path is the same for any plan.
struct SolvePlan {
  // The search in `bands` bands of rows, each on a thread of its own (as many as the grid has
  // stripes of 64 rows, at most four; one on grids of fewer than 16 columns). In one band it
  // goes from both ends on the calling thread.
  int32_t bands = 1;
  // The marks that the search in one band starts from set on up to `threads` threads.
  int threads = 1;
  // The entries, of what the marks leave of previous, that the search from the first cell may
  // list its levels in at most; once out of room it stops, and the search from the last cell
  // goes on alone.
  int64_t fromFirstRoom = INT64_MAX;
};

// The threads that solveMaze sets a grid's marks on, of `threads`: one but on large grids.
int threadsToMark(int32_t rows, int32_t cols, int threads);

int64_t solveMazeAs(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous,
                    const SolvePlan& plan);

}  // namespace detail

}  // namespace maze
