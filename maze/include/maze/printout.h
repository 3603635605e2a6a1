// printMaze: the text picture of a cell grid.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace maze {

// Writes a line feed, then the grid as 2 x rows + 1 lines of 2 x cols + 1 characters: border
// lines "+-+-...+" around row lines "|c|c|...|" in which a wall (0) shows as '*' and any other
// value as ' '. Reads every cell once, through the row views, and writes nothing into the grid.
// rows <= 0 writes the line feed and the top border alone. Gives 0, or the errno of the first
// write that failed (also left in out's error indicator). written, if given, counts the bytes
// handed to out as they go. With showPath, a cell holding kPathCell (maze/solver.h) shows as '.'.
int printMaze(int32_t rows, int32_t cols, int32_t* const* rowViews, std::FILE* out = stdout,
              std::atomic<uint64_t>* written = nullptr, bool showPath = false);

// The bytes of the picture of a rows x cols grid.
inline uint64_t pictureBytes(int32_t rows, int32_t cols) {
  return 1 + (2 * static_cast<uint64_t>(rows) + 1) * (2 * static_cast<uint64_t>(cols) + 2);
}

}  // namespace maze
