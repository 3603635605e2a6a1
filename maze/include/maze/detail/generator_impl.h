// The body of generateMaze; included by maze/generator.h only.
#pragma once

namespace maze {

namespace detail {

struct Grid {
  int32_t rows;
  int32_t cols;
  int32_t** rowViews;

  bool open(int32_t r, int32_t c) const { return rowViews[r][c] != 0; }
};

// Would opening the closed cell (r, c) complete an open 2 x 2 square? The squares are tested
// up-left, up-right, down-left, down-right, each cell of a square in a fixed order.
inline bool completesSquare(const Grid& grid, int32_t r, int32_t c) {
  const bool up = r > 0;
  const bool down = r < grid.rows - 1;
  const bool left = c > 0;
  const bool right = c < grid.cols - 1;
  if (up && left && grid.open(r - 1, c) && grid.open(r - 1, c - 1) && grid.open(r, c - 1))
    return true;
  if (up && right && grid.open(r - 1, c) && grid.open(r - 1, c + 1) && grid.open(r, c + 1))
    return true;
  if (down && left && grid.open(r + 1, c) && grid.open(r + 1, c - 1) && grid.open(r, c - 1))
    return true;
  return down && right && grid.open(r + 1, c) && grid.open(r + 1, c + 1) && grid.open(r, c + 1);
}

// Opens cell (r, c) and joins it to each open neighbour: up, down, left, right.
inline void openCell(const Grid& grid, int32_t r, int32_t c, int32_t cellCount, int32_t* parent,
                     int32_t* rank) {
  const int32_t cell = r * grid.cols + c;
  grid.rowViews[r][c] = 1;
  const auto joinIfOpen = [&](int32_t nr, int32_t nc) {
    if (grid.open(nr, nc)) dset3a::union3(cell, nr * grid.cols + nc, cellCount, parent, rank);
  };
  if (r > 0) joinIfOpen(r - 1, c);
  if (r < grid.rows - 1) joinIfOpen(r + 1, c);
  if (c > 0) joinIfOpen(r, c - 1);
  if (c < grid.cols - 1) joinIfOpen(r, c + 1);
}

}  // namespace detail

template <DrawSource Draws>
void generateMaze(int32_t rows, int32_t cols, int32_t** rowViews, int32_t* cells, int32_t* parent,
                  int32_t* rank, Draws& draws) {
  const int32_t cellCount = rows * cols;
  const int32_t last = cellCount - 1;
  for (int32_t k = 0; k < cellCount; ++k) {
    dset3a::makeset3(k, cellCount, parent, rank);
    cells[k] = 0;
  }
  cells[last] = 1;
  cells[0] = 1;
  if (cellCount == 2) {
    dset3a::union3(0, 1, cellCount, parent, rank);
    return;
  }

  const detail::Grid grid{rows, cols, rowViews};
  const int32_t drawRange = cellCount - 2;
  while (dset3a::findset3(0, cellCount, parent) != dset3a::findset3(last, cellCount, parent)) {
    int32_t drawBudget = 10 * cellCount;
    for (;;) {
      --drawBudget;
      const int32_t drawn = draws.next() % drawRange + 1;
      if (cells[drawn] != 0) continue;
      const int32_t r = drawn / cols;
      const int32_t c = drawn % cols;
      if (drawBudget <= 0 || !detail::completesSquare(grid, r, c)) {
        detail::openCell(grid, r, c, cellCount, parent, rank);
        break;
      }
    }
  }
}

}  // namespace maze
