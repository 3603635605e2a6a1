/*
 * Checks the text that printMaze writes, character for character, by catching it in memory and
 * comparing it with a whole expected picture. The small pictures are written out by hand; those
 * with up to 40000 columns are built one cell at a time from the same cells.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "maze/printout.h"
#include "memory_file.h"
#include "row_views.h"

namespace maze::testing {
namespace {

std::string printed(int32_t rows, int32_t cols, std::vector<int32_t> cells) {
  std::vector<int32_t*> rowViews = rowViewsOf(cells, rows, cols);
  MemoryFile out;
  printMaze(rows, cols, rowViews.data(), out.get());
  return out.text();
}

TEST(PrintMaze, DrawsWallsAndOpenCellsBetweenBorders) {
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    std::vector<int32_t> cells;
    std::string expected;
  } cases[] = {
      {"2 x 3", 2, 3, {1, 0, 0, 1, 1, 1}, "\n+-+-+-+\n| |*|*|\n+-+-+-+\n| | | |\n+-+-+-+\n"},
      {"one column", 3, 1, {1, 0, 1}, "\n+-+\n| |\n+-+\n|*|\n+-+\n| |\n+-+\n"},
      {"zero rows", 0, 4, {}, "\n+-+-+-+-+\n"},
      {"any value but 0 is open", 1, 4, {7, -1, 0, 1}, "\n+-+-+-+-+\n| | |*| |\n+-+-+-+-+\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(printed(row.rows, row.cols, row.cells), row.expected);
  }
}

TEST(PrintMaze, LongRowsArePrintedWhole) {
  // Rows wider than any internal buffer, with a pattern that shows a lost or doubled cell.
  for (const int32_t cols : {1, 1000, 40000}) {
    SCOPED_TRACE(cols);
    constexpr int32_t rows = 3;
    std::vector<int32_t> cells(static_cast<size_t>(rows * cols));
    // k * 7 / 3 gives 0, 2, 4, 7, 9, 11, 14, so the pattern is three walls, three open cells, and
    // again. 1000 and 40000 both leave 4 when divided by 6, so there each row starts at a
    // different point of the pattern from the row above it.
    for (size_t k = 0; k < cells.size(); ++k) cells[k] = (k * 7 / 3) % 2 == 0 ? 0 : 1;
    std::string border = "+";
    for (int32_t c = 0; c < cols; ++c) border += "-+";
    std::string expected = "\n" + border + "\n";
    for (int32_t r = 0; r < rows; ++r) {
      expected += "|";
      for (int32_t c = 0; c < cols; ++c)
        expected += cells[static_cast<size_t>(r * cols + c)] ? " |" : "*|";
      expected += "\n" + border + "\n";
    }
    EXPECT_EQ(printed(rows, cols, cells), expected);
  }
}

}  // namespace
}  // namespace maze::testing
