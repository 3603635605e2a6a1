// Running the generator on a test-owned grid, and the properties every finished maze has.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "maze/blocks.h"
#include "maze/generator.h"
#include "plain_model.h"

namespace maze::testing {

// Generates in blocks of the program's own kind, as the program does, and copies the grid and
// the forest into maze. With a path, that path is taken whatever the grid's size (and a
// pipeline has the shape given).
template <class Draws>
GenerationCounts generate(Maze& maze, Draws& draws, std::optional<detail::Path> path = {},
                          detail::PipelineShape shape = {}) {
  const MazeBlocks blocks(maze.rows, maze.cols);
  const GenerationCounts counts =
      path ? detail::generate(maze.rows, maze.cols, blocks.cells(), blocks.parent(), blocks.rank(),
                              draws, *path, nullptr, shape)
           : generateMaze(maze.rows, maze.cols, blocks.rowViews(), blocks.cells(), blocks.parent(),
                          blocks.rank(), draws);
  const auto n = static_cast<size_t>(maze.cellCount());
  maze.cells.assign(blocks.cells(), blocks.cells() + n);
  maze.parent.assign(blocks.parent(), blocks.parent() + n);
  maze.rank.assign(blocks.rank(), blocks.rank() + n);
  return counts;
}

// Labels each open cell with its edge-connected component (closed cells get -1).
inline std::vector<int32_t> openComponents(const Maze& maze) {
  std::vector<int32_t> label(maze.cells.size(), -1);
  std::vector<int32_t> stack;
  for (int32_t start = 0; start < maze.cellCount(); ++start) {
    if (maze.cells[static_cast<size_t>(start)] == 0 || label[static_cast<size_t>(start)] != -1)
      continue;
    label[static_cast<size_t>(start)] = start;
    stack.push_back(start);
    while (!stack.empty()) {
      const int32_t k = stack.back();
      stack.pop_back();
      const int32_t r = k / maze.cols;
      const int32_t c = k % maze.cols;
      const auto visit = [&](int32_t nr, int32_t nc) {
        if (nr < 0 || nr >= maze.rows || nc < 0 || nc >= maze.cols || !maze.open(nr, nc)) return;
        const auto next = static_cast<size_t>(nr * maze.cols + nc);
        if (label[next] != -1) return;
        label[next] = start;
        stack.push_back(static_cast<int32_t>(next));
      };
      visit(r - 1, c);
      visit(r + 1, c);
      visit(r, c - 1);
      visit(r, c + 1);
    }
  }
  return label;
}

inline bool hasOpenSquare(const Maze& maze) {
  for (int32_t r = 0; r + 1 < maze.rows; ++r)
    for (int32_t c = 0; c + 1 < maze.cols; ++c)
      if (maze.open(r, c) && maze.open(r, c + 1) && maze.open(r + 1, c) && maze.open(r + 1, c + 1))
        return true;
  return false;
}

// Every cell is 0 or 1, the first and last cells are joined by open cells, and the forest's sets
// are exactly the open components, each closed cell a set of its own.
inline void expectFinishedMaze(Maze& maze) {
  const int32_t n = maze.cellCount();
  for (const int32_t cell : maze.cells) ASSERT_TRUE(cell == 0 || cell == 1) << cell;
  const std::vector<int32_t> component = openComponents(maze);
  ASSERT_NE(component[0], -1);
  ASSERT_EQ(component[0], component[static_cast<size_t>(n - 1)]) << "no open path";
  std::vector<int32_t> root(maze.cells.size());
  for (int32_t k = 0; k < n; ++k) {
    int32_t x = k;
    while (maze.parent[static_cast<size_t>(x)] != x) x = maze.parent[static_cast<size_t>(x)];
    root[static_cast<size_t>(k)] = x;
  }
  std::vector<int32_t> rootOfComponent(maze.cells.size(), -1);
  std::vector<int32_t> componentOfRoot(maze.cells.size(), -2);
  for (int32_t k = 0; k < n; ++k) {
    const auto i = static_cast<size_t>(k);
    if (component[i] == -1) {
      ASSERT_EQ(root[i], k) << "closed cell " << k << " is not a set of its own";
      continue;
    }
    auto& knownRoot = rootOfComponent[static_cast<size_t>(component[i])];
    auto& knownComponent = componentOfRoot[static_cast<size_t>(root[i])];
    if (knownRoot == -1) knownRoot = root[i];
    if (knownComponent == -2) knownComponent = component[i];
    ASSERT_EQ(knownRoot, root[i]) << "cell " << k;
    ASSERT_EQ(knownComponent, component[i]) << "cell " << k;
  }
}

}  // namespace maze::testing
