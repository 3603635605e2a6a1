// The shortest path against a plain breadth-first distance, over many grids and seeds.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

#include "maze/glibc_random.h"
#include "maze/solver.h"
#include "maze_support.h"

namespace maze::testing {
namespace {

// The number of cells on a shortest chain of open cells from the first cell to the last, both
// counted, or 0.
int64_t plainDistance(const Maze& maze) {
  const int32_t n = maze.cellCount();
  std::vector<int64_t> distance(static_cast<size_t>(n), -1);
  std::deque<int32_t> queue{0};
  distance[0] = 1;
  while (!queue.empty()) {
    const int32_t k = queue.front();
    queue.pop_front();
    const int32_t r = k / maze.cols;
    const int32_t c = k % maze.cols;
    const int32_t next[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
    for (const auto& [nr, nc] : next) {
      if (nr < 0 || nr >= maze.rows || nc < 0 || nc >= maze.cols || !maze.open(nr, nc)) continue;
      auto& d = distance[static_cast<size_t>(nr * maze.cols + nc)];
      if (d == -1) {
        d = distance[static_cast<size_t>(k)] + 1;
        queue.push_back(nr * maze.cols + nc);
      }
    }
  }
  return std::max<int64_t>(distance[static_cast<size_t>(n - 1)], 0);
}

// The marked cells are a chain of open cells from the first cell to the last, each meeting the
// next edge to edge, with no cell marked off the chain; gives its length.
int64_t chainLength(const Maze& solved) {
  const int32_t n = solved.cellCount();
  const auto marked = [&](int32_t k) { return solved.cells[static_cast<size_t>(k)] == kPathCell; };
  EXPECT_TRUE(marked(0));
  int64_t length = 1;
  int32_t previous = -1;
  for (int32_t k = 0; k != n - 1;) {
    const int32_t r = k / solved.cols;
    const int32_t c = k % solved.cols;
    int32_t onward = -1;
    int ways = 0;
    const int32_t next[4][2] = {{r - 1, c}, {r + 1, c}, {r, c - 1}, {r, c + 1}};
    for (const auto& [nr, nc] : next) {
      if (nr < 0 || nr >= solved.rows || nc < 0 || nc >= solved.cols) continue;
      const int32_t j = nr * solved.cols + nc;
      if (j != previous && marked(j)) {
        onward = j;
        ++ways;
      }
    }
    if (ways != 1) {
      ADD_FAILURE() << "the chain forks or stops at cell " << k;
      return -1;
    }
    previous = k;
    k = onward;
    ++length;
  }
  EXPECT_EQ(std::count(solved.cells.begin(), solved.cells.end(), kPathCell), length)
      << "a marked cell off the chain";
  return length;
}

TEST(SolveMaze, MarksAShortestChainFromCornerToCorner) {
  std::mt19937 sizes(7);
  std::vector<std::pair<int32_t, int32_t>> grids = {{1, 1},   {1, 2},   {2, 1},   {2, 2},  {1, 300},
                                                    {300, 1}, {2, 300}, {3, 200}, {60, 60}};
  for (int k = 0; k < 60; ++k)
    grids.emplace_back(1 + static_cast<int32_t>(sizes() % 40),
                       1 + static_cast<int32_t>(sizes() % 40));
  int64_t forcedSeen = 0;
  for (const auto& [rows, cols] : grids) {
    for (const unsigned seed : {1u, 7u, 1800000000u}) {
      SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + ", seed " +
                   std::to_string(seed));
      Maze maze(rows, cols);
      GlibcRandom draws(seed);
      forcedSeen += generate(maze, draws).forcedOpenings;
      Maze solved = maze;
      std::vector<int32_t> queue(maze.cells.size(), 12345);
      std::vector<int32_t> previous(maze.cells.size(), 12345);
      const int64_t length =
          solveMaze(rows, cols, solved.cells.data(), queue.data(), previous.data());
      EXPECT_EQ(length, plainDistance(maze));
      EXPECT_EQ(chainLength(solved), length);
      for (size_t i = 0; i < maze.cells.size(); ++i) {
        ASSERT_EQ(solved.cells[i] == kPathCell ? 1 : solved.cells[i], maze.cells[i]) << i;
      }
      // The choice among paths of equal length is the grid's alone.
      Maze again = maze;
      solveMaze(rows, cols, again.cells.data(), queue.data(), previous.data());
      EXPECT_EQ(again.cells, solved.cells);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(forcedSeen, 0) << "the grids must include openings that spent their budget";
}

TEST(SolveMaze, MarksNothingWhenTheLastCellCannotBeReached) {
  std::vector<int32_t> cells = {1, 0, 0, 1};  // 2 x 2, the corners apart
  std::vector<int32_t> queue(4);
  std::vector<int32_t> previous(4);
  EXPECT_EQ(solveMaze(2, 2, cells.data(), queue.data(), previous.data()), 0);
  EXPECT_EQ(cells, (std::vector<int32_t>{1, 0, 0, 1}));
}

}  // namespace
}  // namespace maze::testing
