#include "maze/printout.h"

namespace maze {

namespace {

void printBorder(int32_t cols, std::FILE* out) {
  std::fputc('+', out);
  for (int32_t c = 0; c < cols; ++c) std::fputs("-+", out);
  std::fputc('\n', out);
}

}  // namespace

void printMaze(int32_t rows, int32_t cols, int32_t* const* rowViews, std::FILE* out) {
  std::fputc('\n', out);
  printBorder(cols, out);
  for (int32_t r = 0; r < rows; ++r) {
    std::fputc('|', out);
    for (int32_t c = 0; c < cols; ++c) std::fputs(rowViews[r][c] == 0 ? "*|" : " |", out);
    std::fputc('\n', out);
    printBorder(cols, out);
  }
}

}  // namespace maze
