// The shortest way through a finished maze.
#pragma once

#include <cstdint>

namespace maze {

// The value that solveMaze writes into the cells of the path.
inline constexpr int32_t kPathCell = 2;

// Finds one shortest chain of open cells from the first cell (0) to the last (N-1), cells meeting
// edge to edge, by a breadth-first search from the first cell that looks at the neighbours in
// the order up, down, left, right: each cell is reached from the first cell that reaches it, so
// the path is a function of the grid alone. Writes kPathCell into the cells of the path and
// gives their count, both ends included; gives 0 and writes nothing when the last cell cannot
// be reached. cells is the finished grid (0 a wall, anything else open); queue and previous are
// blocks of N entries whose contents are overwritten (the forest's arrays, once the maze is
// made). No recursion, and nothing allocated.
int64_t solveMaze(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous);

}  // namespace maze
