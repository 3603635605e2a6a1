// printMaze and printUnicode: the text pictures of a cell grid.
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
// handed to out as they go. With showPath, a cell holding kPathCell (maze/solver.h) shows as '.',
// and with colorPath each run of such cells in a row is wrapped in kPathColor ... kColorOff.
int printMaze(int32_t rows, int32_t cols, int32_t* const* rowViews, std::FILE* out = stdout,
              std::atomic<uint64_t>* written = nullptr, bool showPath = false,
              bool colorPath = false);

// The picture for a terminal: a line a row, two characters a cell, so that cells look square:
// a wall "██" (U+2588 twice), any other value two spaces and, with showPath, kPathCell "··"
// (U+00B7 twice), each run of them wrapped in kPathColor ... kColorOff with colorPath. UTF-8,
// no frame; each line ends with a line feed. Gives and counts as printMaze does.
int printUnicode(int32_t rows, int32_t cols, int32_t* const* rowViews, std::FILE* out,
                 std::atomic<uint64_t>* written = nullptr, bool showPath = false,
                 bool colorPath = false);

// The SGR sequences around the path: red, and back to the terminal's default.
inline constexpr char kPathColor[] = "\x1b[31m";
inline constexpr char kColorOff[] = "\x1b[0m";

// The bytes of the picture of a rows x cols grid.
inline uint64_t pictureBytes(int32_t rows, int32_t cols) {
  return 1 + (2 * static_cast<uint64_t>(rows) + 1) * (2 * static_cast<uint64_t>(cols) + 2);
}

}  // namespace maze
