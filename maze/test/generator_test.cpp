#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "maze/detail/packed_grid.h"
#include "maze_support.h"
#include "scripted_draws.h"

namespace maze::testing {
namespace {

using Entries = std::vector<int32_t>;

std::vector<int32_t> repeated(std::vector<int32_t> head, int32_t index, size_t times,
                              std::vector<int32_t> tail) {
  head.insert(head.end(), times, index);
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(GenerateMaze, ScriptedDrawsGiveExactlyTheseGridsAndForests) {
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    std::vector<int32_t> drawn;
    Entries cells;
    Entries parent;  // empty: not checked
    Entries rank;
  } cases[] = {
      {"1 x 1 draws nothing", 1, 1, {}, {1}, {0}, {0}},
      {"1 x 2 joins its two cells", 1, 2, {}, {1, 1}, {1, 1}, {0, 1}},
      {"2 x 1 joins its two cells", 2, 1, {}, {1, 1}, {1, 1}, {0, 1}},
      {"1 x 3 joins left then right", 1, 3, {1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}},
      {"3 x 1 joins up then down", 3, 1, {1}, {1, 1, 1}, {0, 0, 0}, {1, 0, 0}},
      {"2 x 2 opening cell 1", 2, 2, {1}, {1, 1, 0, 1}, {3, 3, 2, 3}, {0, 0, 0, 1}},
      {"2 x 2 opening cell 2", 2, 2, {2}, {1, 0, 1, 1}, {0, 1, 0, 0}, {1, 0, 0, 0}},
      {"1 x 5 skipped draws count", 1, 5, {2, 2, 2, 1, 3}, {1, 1, 1, 1, 1}, {}, {}},
      {"3 x 3 rejects cell 4, takes 5 in the same opening",
       3,
       3,
       {1, 3, 4, 5, 7, 2},
       {1, 1, 1, 1, 0, 1, 0, 1, 1},
       {},
       {}},
      // Cells 2 and 5 are stuck: draw 79 of the fifth opening still rejects, draw 80 takes.
      {"2 x 4 takes cell 5 at draw 80",
       2,
       4,
       repeated({1, 4, 3, 6}, 2, 79, {5}),
       {1, 1, 0, 1, 1, 1, 1, 1},
       {},
       {}},
      {"2 x 4 takes cell 2 at draw 80",
       2,
       4,
       repeated({1, 4, 3, 6, 1, 7, 4}, 5, 76, {2}),
       {1, 1, 1, 1, 1, 0, 1, 1},
       {},
       {}},
      {"2 x 4 skips open cells after the budget",
       2,
       4,
       repeated({1, 4, 3, 6}, 1, 85, {2}),
       {1, 1, 1, 1, 1, 0, 1, 1},
       {},
       {}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Maze maze(row.rows, row.cols);
    ScriptedDraws draws(maze.cellCount(), row.drawn);
    Maze model(row.rows, row.cols);
    ScriptedDraws modelDraws(model.cellCount(), row.drawn);
    ASSERT_NO_THROW(generate(maze, draws));
    ASSERT_NO_THROW(plainGenerate(model, modelDraws));
    EXPECT_EQ(draws.used(), row.drawn.size()) << "every scripted draw is made, and no more";
    EXPECT_EQ(maze.cells, row.cells);
    if (!row.parent.empty()) {
      EXPECT_EQ(maze.parent, row.parent);
      EXPECT_EQ(maze.rank, row.rank);
    }
    EXPECT_EQ(maze.parent, model.parent);
    EXPECT_EQ(maze.rank, model.rank);
    expectFinishedMaze(maze);
  }
}

TEST(GenerateMaze, DrawNamesCellValueModNMinusTwoPlusOne) {
  // On 3 x 3 the values 0, 6, 7 and 13 name the cells 1, 7, 1 and 7: two openings, then two
  // skips. Then 2 names cell 3, 3 names cell 4 (rejected: up-left square), 1 names cell 2 and
  // 4 names cell 5, which joins the first cell's set to the last's.
  struct RawDraws {
    std::vector<int32_t> values;
    size_t used = 0;
    int32_t next() { return values.at(used++); }
    void discard(uint64_t count) { used += count; }
  } draws{{0, 6, 7, 13, 2, 3, 1, 4}};
  Maze maze(3, 3);
  generate(maze, draws);
  EXPECT_EQ(maze.cells, (Entries{1, 1, 1, 1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(draws.used, 8u);
}

}  // namespace
}  // namespace maze::testing

namespace maze::testing {
namespace {

// A new packed grid, in a block of stale words: the first and the last cell open and no other,
// the flags of exactly the cells 1 .. N-2 set, the summary's bits of exactly the groups that
// hold them, and nothing written past the summary. The counts take in a last flag word that is
// full, one of a single flag and one of none, and a summary that ends on a whole word.
TEST(PackedGrid, StartsWithTheEndsOpenAndEveryOtherCellAcceptable) {
  constexpr int32_t kGroup = int32_t{1} << detail::kGroupShift;
  for (const int32_t cellCount : {3, 4, 31, 32, 33, 34, 64, 65, 66, 130, 4098, 4099, 16387}) {
    SCOPED_TRACE(cellCount);
    std::vector<int32_t> block(static_cast<size_t>(cellCount) + 64, -1);
    detail::PackedGrid grid(cellCount, block.data());
    for (int32_t k = 0; k < cellCount; ++k)
      ASSERT_EQ(grid.isOpen(k), k == 0 || k == cellCount - 1) << "cell " << k;
    const int32_t words = (cellCount + 31) / 32;
    for (int32_t r = 0; r < 32 * words; ++r)
      ASSERT_EQ(grid.isAcceptableAt(static_cast<uint32_t>(r)), r < cellCount - 2) << "flag " << r;
    const int32_t groups = (words + kGroup / 32 - 1) / (kGroup / 32);
    const int32_t summaryWords = (groups + 31) / 32;
    for (int32_t g = 0; g < 32 * summaryWords; ++g)
      ASSERT_EQ(grid.mayBeAcceptableAt(static_cast<uint32_t>(g * kGroup)),
                g * kGroup < cellCount - 2)
          << "group " << g;
    for (size_t m = static_cast<size_t>(2 * words + summaryWords); m < block.size(); ++m)
      ASSERT_EQ(block[m], -1) << "word " << m;
    EXPECT_EQ(grid.acceptableCount(), cellCount - 2);
  }
}

// The packed grid's summary against the flags it stands for: as flags are cleared in a random
// order, a group reads as possibly acceptable exactly while one of its flags is set.
TEST(PackedGrid, TheSummaryFollowsTheFlags) {
  constexpr uint32_t kGroup = uint32_t{1} << detail::kGroupShift;
  for (const int32_t cellCount : {3, 33, 130, 131, 514, 515, 1000, 16387, 40000}) {
    SCOPED_TRACE(cellCount);
    std::vector<int32_t> block(static_cast<size_t>(cellCount));
    detail::PackedGrid grid(cellCount, block.data());
    std::vector<int32_t> order;
    for (int32_t k = 1; k <= cellCount - 2; ++k) order.push_back(k);
    std::mt19937 shuffle(static_cast<unsigned>(cellCount));
    std::shuffle(order.begin(), order.end(), shuffle);
    const auto expectAgreement = [&] {
      const auto flagged = static_cast<uint32_t>(cellCount - 2);
      for (uint32_t first = 0; first < flagged; first += kGroup) {
        const uint32_t end = std::min(first + kGroup, flagged);
        bool anyInGroup = false;
        for (uint32_t r = first; r < end; ++r) anyInGroup = anyInGroup || grid.isAcceptableAt(r);
        for (uint32_t r = first; r < end; ++r)
          ASSERT_EQ(grid.mayBeAcceptableAt(r), anyInGroup) << "remainder " << r;
      }
    };
    expectAgreement();
    for (size_t done = 0; done < order.size(); ++done) {
      grid.makeUnacceptable(order[done]);
      grid.makeUnacceptable(order[done]);  // a second time changes nothing
      if (done % 97 == 0 || done + 1 == order.size()) expectAgreement();
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_EQ(grid.acceptableCount(), 0);
  }
}

}  // namespace
}  // namespace maze::testing
