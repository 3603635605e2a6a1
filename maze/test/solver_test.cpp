// The shortest path against a plain breadth-first distance, over many grids and seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "maze/detail/thread_group.h"
#include "maze/glibc_random.h"
#include "maze/solver.h"
#include "maze_support.h"
#include "plain_path.h"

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

// Solves cells both ways, in the given bands of rows (in one, the search from the first cell in
// the given room), and expects the same path; blocks seeded with a wrong value, so that a search
// that trusts their contents fails.
void expectThePlainPath(const std::vector<int32_t>& cells, int32_t rows, int32_t cols,
                        int32_t bands = 1, int64_t fromFirstRoom = INT64_MAX, int markThreads = 0) {
  std::vector<int32_t> plain = cells;
  const int64_t plainLength = plainSolve(plain, rows, cols);
  std::vector<int32_t> solved = cells;
  std::vector<int32_t> queue(cells.size(), 12345);
  std::vector<int32_t> previous(cells.size(), 0x01010101);
  EXPECT_EQ(
      detail::solveMazeAs(rows, cols, solved.data(), queue.data(), previous.data(),
                          {bands, markThreads > 0 ? markThreads : 1 + bands % 3, fromFirstRoom}),
      plainLength);
  EXPECT_EQ(solved, plain);
}

TEST(SolveMaze, ChoosesThePlainSearchsPathInMazes) {
  std::mt19937 sizes(11);
  std::vector<std::pair<int32_t, int32_t>> grids = {
      {1, 1},   {1, 2},     {2, 1},   {1, 3},     {3, 1},    {2, 2},   {1, 15},
      {1, 16},  {16, 1},    {4, 4},   {1, 500},   {500, 1},  {2, 250}, {3, 333},
      {250, 2}, {100, 100}, {64, 65}, {255, 257}, {600, 900}};
  for (int k = 0; k < 80; ++k)
    grids.emplace_back(1 + static_cast<int32_t>(sizes() % 60),
                       1 + static_cast<int32_t>(sizes() % 60));
  for (const auto& [rows, cols] : grids) {
    for (const unsigned seed : {2u, 7u, 99u, 1800000000u}) {
      SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols) + ", seed " +
                   std::to_string(seed));
      Maze maze(rows, cols);
      GlibcRandom draws(seed);
      generate(maze, draws);
      expectThePlainPath(maze.cells, rows, cols, seed % 3 == 0 ? 4 : 1);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Grids of any kind, where ties between shortest paths abound: every cell open, and cells open
// at random at densities from sparse (mostly no path) to nearly full (many equal paths).
TEST(SolveMaze, ChoosesThePlainSearchsPathInAnyGrid) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 600; ++trial) {
    const auto rows = 1 + static_cast<int32_t>(random() % (trial < 300 ? 12 : 90));
    const auto cols = 1 + static_cast<int32_t>(random() % (trial < 300 ? 12 : 90));
    const unsigned openPercent = trial % 6 == 0 ? 100 : 45 + static_cast<unsigned>(random() % 56);
    SCOPED_TRACE("trial " + std::to_string(trial) + ": " + std::to_string(rows) + " x " +
                 std::to_string(cols) + ", " + std::to_string(openPercent) + "% open");
    std::vector<int32_t> cells(static_cast<size_t>(rows * cols));
    for (int32_t& cell : cells) cell = random() % 100 < openPercent ? 1 : 0;
    cells.front() = 1;
    cells.back() = 1;
    expectThePlainPath(cells, rows, cols, trial % 2 == 0 ? 1 : 3);
    if (::testing::Test::HasFailure()) return;
  }
}

// Grids that wind: a serpentine of walls across the rows or down the columns, with its gaps at
// alternate ends, so that the path turns back up or left time and again (the one-thread
// search then takes a level for each turn back); a spiral; every cell open, where the first
// level holds every cell and fills the lists; and each of these with a few cells shut at
// random, which make ties, dead ends and grids cut in two.
std::vector<int32_t> windingGrid(int32_t rows, int32_t cols, int kind) {
  std::vector<int32_t> cells(static_cast<size_t>(rows * cols), 1);
  const auto shut = [&](int32_t r, int32_t c) { cells[static_cast<size_t>(r * cols + c)] = 0; };
  switch (kind) {
    case 0:  // walls across every other row, a gap at the right end, then at the left
      for (int32_t r = 1; r < rows - 1; r += 2)
        for (int32_t c = 0; c < cols; ++c)
          if (c != ((r / 2) % 2 == 0 ? cols - 1 : 0)) shut(r, c);
      break;
    case 1:  // walls down every other column, a gap at the bottom, then at the top
      for (int32_t c = 1; c < cols - 1; c += 2)
        for (int32_t r = 0; r < rows; ++r)
          if (r != ((c / 2) % 2 == 0 ? rows - 1 : 0)) shut(r, c);
      break;
    case 2:  // a spiral: rings of walls, each open at one corner
      for (int32_t ring = 1; 2 * ring < std::min(rows, cols) - 1; ring += 2) {
        const int32_t top = ring;
        const int32_t bottom = rows - 1 - ring;
        const int32_t left = ring;
        const int32_t right = cols - 1 - ring;
        for (int32_t c = left; c <= right; ++c) {
          shut(top, c);
          shut(bottom, c);
        }
        for (int32_t r = top; r <= bottom; ++r) {
          shut(r, left);
          shut(r, right);
        }
        cells[static_cast<size_t>(((ring / 2) % 2 == 0 ? top : bottom) * cols + left)] = 1;
      }
      break;
    default:  // every cell open
      break;
  }
  return cells;
}

TEST(SolveMaze, ChoosesThePlainSearchsPathInWindingGrids) {
  const char* const kinds[] = {"a serpentine across the rows", "a serpentine down the columns",
                               "a spiral", "every cell open"};
  const std::pair<int32_t, int32_t> sizes[] = {{2, 2},  {3, 3},   {5, 4},     {4, 7},    {9, 9},
                                               {16, 3}, {31, 32}, {64, 1},    {1, 64},   {77, 50},
                                               {2, 90}, {90, 2},  {200, 131}, {300, 300}};
  std::mt19937 random(17);
  for (int kind = 0; kind < 4; ++kind) {
    for (const auto& [rows, cols] : sizes) {
      std::vector<int32_t> cells = windingGrid(rows, cols, kind);
      for (int shut = 0; shut < 4; ++shut) {
        SCOPED_TRACE(std::string(kinds[kind]) + ", " + std::to_string(rows) + " x " +
                     std::to_string(cols) + ", " + std::to_string(shut) + " rounds shut");
        std::vector<int32_t> grid = cells;
        grid.front() = 1;
        grid.back() = 1;
        expectThePlainPath(grid, rows, cols);
        if (rows >= 128) expectThePlainPath(grid, rows, cols, 3);
        for (int k = 0; k < (rows * cols + 49) / 50; ++k) cells[random() % cells.size()] = 0;
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The search from the first cell out of room at every stage, from its first levels to the meets'
// level, in winding grids, mazes and grids open at random, so that the search from the last cell
// goes on alone from wherever the other stopped.
TEST(SolveMaze, ChoosesThePlainPathWhateverTheRoomOfTheSearchFromTheFirstCell) {
  std::vector<std::pair<std::string, std::vector<int32_t>>> grids;
  std::vector<std::pair<int32_t, int32_t>> sizes;
  for (const auto& [rows, cols] : {std::pair{200, 131}, std::pair{300, 300}}) {
    for (int kind = 0; kind < 4; ++kind) {
      grids.emplace_back("winding grid " + std::to_string(kind), windingGrid(rows, cols, kind));
      sizes.emplace_back(rows, cols);
    }
    Maze maze(rows, cols);
    GlibcRandom draws(7);
    generate(maze, draws);
    grids.emplace_back("a maze", maze.cells);
    sizes.emplace_back(rows, cols);
    std::mt19937 random(static_cast<unsigned>(rows));
    for (const unsigned openPercent : {62u, 75u, 90u}) {
      std::vector<int32_t> cells(static_cast<size_t>(rows * cols));
      for (int32_t& cell : cells) cell = random() % 100 < openPercent ? 1 : 0;
      cells.front() = 1;
      cells.back() = 1;
      grids.emplace_back(std::to_string(openPercent) + "% open", cells);
      sizes.emplace_back(rows, cols);
    }
  }
  for (size_t g = 0; g < grids.size(); ++g) {
    const auto [rows, cols] = sizes[g];
    for (const int64_t room : {int64_t{64}, int64_t{65}, int64_t{100}, int64_t{300}, int64_t{1000},
                               int64_t{5000}, int64_t{20000}}) {
      SCOPED_TRACE(grids[g].first + ", " + std::to_string(rows) + " x " + std::to_string(cols) +
                   ", room " + std::to_string(room));
      expectThePlainPath(grids[g].second, rows, cols, 1, room);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// The marks set in shares of rows on several threads, over grids of several shares: every cell
// open, open at random, a serpentine and a maze.
TEST(SolveMaze, ChoosesThePlainPathWithTheMarksSetOnThreads) {
  constexpr int32_t kRows = 700;
  constexpr int32_t kCols = 800;
  std::vector<std::pair<std::string, std::vector<int32_t>>> grids = {
      {"every cell open", windingGrid(kRows, kCols, 3)},
      {"a serpentine across the rows", windingGrid(kRows, kCols, 0)}};
  std::mt19937 random(23);
  for (const unsigned openPercent : {62u, 80u}) {
    std::vector<int32_t> cells(static_cast<size_t>(kRows * kCols));
    for (int32_t& cell : cells) cell = random() % 100 < openPercent ? 1 : 0;
    cells.front() = 1;
    cells.back() = 1;
    grids.emplace_back(std::to_string(openPercent) + "% open", cells);
  }
  Maze maze(kRows, kCols);
  GlibcRandom draws(3);
  generate(maze, draws);
  grids.emplace_back("a maze", maze.cells);
  for (const auto& [name, cells] : grids) {
    for (const int threads : {2, 3, 5}) {
      SCOPED_TRACE(name + ", the marks on " + std::to_string(threads) + " threads");
      expectThePlainPath(cells, kRows, kCols, 1, INT64_MAX, threads);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// The search in bands of rows, each on a thread of its own (the program takes them only on
// large grids), over mazes and grids of any kind: every cell open, open at random, and cut in
// two so that the search runs out. The grids have from 2 to 16 stripes of 64 rows.
TEST(SolveMaze, ChoosesThePlainSearchsPathInBandsOfRows) {
  const std::pair<int32_t, int32_t> sizes[] = {{300, 300},  {200, 1000}, {1000, 130},
                                               {130, 2000}, {129, 40},   {700, 901}};
  std::mt19937 random(3);
  for (const auto& [rows, cols] : sizes) {
    for (const int32_t bands : {2, 3, 4}) {
      const std::string name = std::to_string(rows) + " x " + std::to_string(cols) + " in " +
                               std::to_string(bands) + " bands";
      {
        SCOPED_TRACE(name + ", a maze");
        Maze maze(rows, cols);
        GlibcRandom draws(static_cast<unsigned>(bands));
        generate(maze, draws);
        expectThePlainPath(maze.cells, rows, cols, bands);
      }
      for (const unsigned openPercent : {100u, 62u, 80u}) {
        SCOPED_TRACE(name + ", " + std::to_string(openPercent) + "% open");
        std::vector<int32_t> cells(static_cast<size_t>(rows * cols));
        for (int32_t& cell : cells) cell = random() % 100 < openPercent ? 1 : 0;
        cells.front() = 1;
        cells.back() = 1;
        expectThePlainPath(cells, rows, cols, bands);
        // A wall across the middle row: no path, and every band sees the search run out.
        std::fill_n(cells.begin() + (rows / 2) * cols, cols, 0);
        expectThePlainPath(cells, rows, cols, bands);
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(SolveMaze, TakesBandsOnlyOnLargeGrids) {
  const struct {
    int32_t rows;
    int32_t cols;
    int threads;
    int32_t bands;
  } cases[] = {{3000, 3000, 15, 1},  {6000, 6000, 15, 4},   {6000, 6000, 2, 2},
               {6000, 6000, 1, 1},   {14000, 15000, 15, 4}, {1, 214748364, 15, 1},
               {100000, 1000, 15, 1}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols) + " on " +
                 std::to_string(row.threads));
    EXPECT_EQ(detail::bandsFor(row.rows, row.cols, row.threads), row.bands);
  }
}

TEST(SolveMaze, MarksNothingWhenTheLastCellCannotBeReached) {
  std::vector<int32_t> cells = {1, 0, 0, 1};  // 2 x 2, the corners apart
  std::vector<int32_t> queue(4);
  std::vector<int32_t> previous(4);
  EXPECT_EQ(solveMaze(2, 2, cells.data(), queue.data(), previous.data()), 0);
  EXPECT_EQ(cells, (std::vector<int32_t>{1, 0, 0, 1}));
}

// The band search's threads refused from the k-th on: the search runs in one band instead, and
// the path is the same.
int refusedFrom = 0;
int bandStarts = 0;
void refuseBandStarts(const char* role, int /*t*/) {
  if (std::strcmp(role, "path search band") != 0) return;
  if (bandStarts++ >= refusedFrom)
    throw std::system_error(EAGAIN, std::generic_category(), "a start refused by the test");
}

TEST(SolveMaze, ChoosesThePlainPathWhenItsBandsCannotAllStart) {
  Maze maze(300, 40);
  GlibcRandom draws(5);
  generate(maze, draws);
  for (const int first : {0, 1, 2}) {
    SCOPED_TRACE("starts refused from " + std::to_string(first));
    refusedFrom = first;
    bandStarts = 0;
    detail::threadStartHook = refuseBandStarts;
    expectThePlainPath(maze.cells, 300, 40, 4);
    detail::threadStartHook = nullptr;
    EXPECT_GT(bandStarts, first);
  }
}

}  // namespace
}  // namespace maze::testing
