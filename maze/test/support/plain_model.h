// The maze generator written out step by step, one draw at a time, as the reference that the
// optimized generator must match entry for entry.
#pragma once

#include <dset3a.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "memory_file.h"

namespace maze::testing {

struct Maze {
  int32_t rows = 0;
  int32_t cols = 0;
  std::vector<int32_t> cells;
  std::vector<int32_t> parent;
  std::vector<int32_t> rank;

  Maze(int32_t r, int32_t c)
      : rows(r),
        cols(c),
        cells(static_cast<size_t>(r) * static_cast<size_t>(c)),
        parent(cells.size()),
        rank(cells.size()) {}
  int32_t cellCount() const { return static_cast<int32_t>(cells.size()); }
  bool open(int32_t r, int32_t c) const {
    return cells[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)] != 0;
  }
};

struct ModelRun {
  int64_t draws = 0;
  int32_t openings = 0;
  int32_t forcedOpenings = 0;  // openings that took a cell completing a square, past the budget
  int32_t stuckOpenings = -1;  // openings that began with no acceptable cell; -1: not counted
};

// countStuck: at the start of every opening, test every closed cell against the square rule.
template <class Draws>
ModelRun plainGenerate(Maze& maze, Draws& draws, bool countStuck = false) {
  const int32_t n = maze.cellCount();
  const int32_t rows = maze.rows;
  const int32_t cols = maze.cols;
  int32_t* parent = maze.parent.data();
  int32_t* rank = maze.rank.data();
  const auto at = [&](int32_t r, int32_t c) -> int32_t& {
    return maze.cells[static_cast<size_t>(r * cols + c)];
  };
  ModelRun run;
  for (int32_t k = 0; k < n; ++k) {
    dset3a::makeset3(k, n, parent, rank);
    maze.cells[static_cast<size_t>(k)] = 0;
  }
  maze.cells[static_cast<size_t>(n - 1)] = 1;
  maze.cells[0] = 1;
  if (n == 2) {
    dset3a::union3(0, 1, n, parent, rank);
    return run;
  }
  const auto completesSquare = [&](int32_t r, int32_t c) {
    return (r > 0 && c > 0 && at(r - 1, c) && at(r - 1, c - 1) && at(r, c - 1)) ||
           (r > 0 && c < cols - 1 && at(r - 1, c) && at(r - 1, c + 1) && at(r, c + 1)) ||
           (r < rows - 1 && c > 0 && at(r + 1, c) && at(r + 1, c - 1) && at(r, c - 1)) ||
           (r < rows - 1 && c < cols - 1 && at(r + 1, c) && at(r + 1, c + 1) && at(r, c + 1));
  };
  if (countStuck) run.stuckOpenings = 0;
  while (dset3a::findset3(0, n, parent) != dset3a::findset3(n - 1, n, parent)) {
    if (countStuck) {
      bool stuck = true;
      for (int32_t k = 1; k < n - 1 && stuck; ++k)
        stuck = maze.cells[static_cast<size_t>(k)] != 0 || completesSquare(k / cols, k % cols);
      run.stuckOpenings += stuck;
    }
    int32_t budget = 10 * n;
    int32_t i = 0;
    int32_t r = 0;
    int32_t c = 0;
    for (;;) {
      --budget;
      ++run.draws;
      i = draws.next() % (n - 2) + 1;
      if (maze.cells[static_cast<size_t>(i)] != 0) continue;
      r = i / cols;
      c = i % cols;
      if (!completesSquare(r, c)) break;
      if (budget <= 0) {
        ++run.forcedOpenings;
        break;
      }
    }
    ++run.openings;
    at(r, c) = 1;
    if (r > 0 && at(r - 1, c)) dset3a::union3(i, i - cols, n, parent, rank);
    if (r < rows - 1 && at(r + 1, c)) dset3a::union3(i, i + cols, n, parent, rank);
    if (c > 0 && at(r, c - 1)) dset3a::union3(i, i - 1, n, parent, rank);
    if (c < cols - 1 && at(r, c + 1)) dset3a::union3(i, i + 1, n, parent, rank);
  }
  return run;
}

}  // namespace maze::testing

namespace maze::testing {

// The printout character by character, as the plain program writes it.
inline void plainPrint(const Maze& maze, std::FILE* out) {
  const auto border = [&] {
    std::fputc('+', out);
    for (int32_t c = 0; c < maze.cols; ++c) std::fputs("-+", out);
    std::fputc('\n', out);
  };
  std::fputc('\n', out);
  border();
  for (int32_t r = 0; r < maze.rows; ++r) {
    std::fputc('|', out);
    for (int32_t c = 0; c < maze.cols; ++c) std::fputs(maze.open(r, c) ? " |" : "*|", out);
    std::fputc('\n', out);
    border();
  }
}

// The same printout as a string.
inline std::string plainPicture(const Maze& maze) {
  MemoryFile out;
  plainPrint(maze, out.get());
  return out.text();
}

}  // namespace maze::testing
