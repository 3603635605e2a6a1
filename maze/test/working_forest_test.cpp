// The working forest against its reference, dset3a: the openings of a grid joined with union3 to
// their open neighbours (up, down, left, right), and the end test made with findset3 of the
// first and the last cell after each, as the plain program makes them.
#include <dset3a.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "join_openings.h"
#include "maze/detail/neighbourhood.h"
#include "maze/detail/working_forest.h"

namespace maze::testing {
namespace {

using detail::Forest;
using detail::ForestWrite;
using detail::LoggedForest;
using detail::Opening;

// The plain program's forest: makeset3 of every cell, union3 at each join, findset3 at each
// end test.
struct ReferenceForest {
  ReferenceForest(int32_t cellCount, int32_t columns)
      : n(cellCount), cols(columns), parent(static_cast<size_t>(n)), rank(static_cast<size_t>(n)) {
    for (int32_t k = 0; k < n; ++k) dset3a::makeset3(k, n, parent.data(), rank.data());
  }
  void join(const Opening& opening) {
    const int32_t i = opening.index;
    const struct {
      uint32_t bit;
      int32_t step;
    } neighbours[] = {
        {detail::kUp, -cols}, {detail::kDown, cols}, {detail::kLeft, -1}, {detail::kRight, 1}};
    for (const auto& neighbour : neighbours) {
      if ((opening.neighbours & neighbour.bit) != 0)
        dset3a::union3(i, i + neighbour.step, n, parent.data(), rank.data());
    }
  }
  bool isJoined() {
    return dset3a::findset3(0, n, parent.data()) == dset3a::findset3(n - 1, n, parent.data());
  }
  int32_t n;
  int32_t cols;
  std::vector<int32_t> parent;
  std::vector<int32_t> rank;
};

// Joins the first `count` openings (fewer if the end test holds before), the end test before
// each join and after the last, in both forests; gives how many were joined.
size_t joinBoth(Forest& forest, ReferenceForest& reference, const std::vector<Opening>& openings,
                size_t count) {
  size_t joined = 0;
  for (;;) {
    const bool ended = reference.isJoined();
    EXPECT_EQ(forest.isJoined(), ended) << "end test after " << joined << " joins";
    if (ended || joined == count) return joined;
    forest.join(openings[joined]);
    reference.join(openings[joined]);
    ++joined;
  }
}

TEST(WorkingForest, JoinsAsUnion3AndFindset3Do) {
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    int threads;  // for the passes over the whole forest
  } cases[] = {
      {"three cells in a row", 1, 3, 1},
      {"one row", 1, 200, 1},
      {"one column", 200, 1, 1},
      {"two rows", 2, 60, 1},
      {"square", 30, 30, 1},
      {"wide", 7, 90, 1},
      {"tall", 90, 7, 1},
      // More than one share of the passes (2^19 entries), on several threads.
      {"passes on several threads", 600, 1000, 4},
  };
  std::mt19937 random(20261219);
  for (const auto& row : cases) {
    const int rounds = row.rows * row.cols > 100000 ? 2 : 40;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(std::string(row.name) + ", round " + std::to_string(round));
      const int32_t cellCount = row.rows * row.cols;
      const std::vector<Opening> openings = openingsOfAGrid(row.rows, row.cols, random);
      // Stopped anywhere: before the first join, on the way, at the end.
      const size_t stop = random() % (openings.size() + 1);
      ForestBlocks blocks(cellCount);
      Forest forest(row.cols, cellCount, blocks.parent.data(), blocks.rank.data());
      forest.start(row.threads);
      ReferenceForest reference(cellCount, row.cols);
      joinBoth(forest, reference, openings, stop);
      forest.finish(row.threads);
      EXPECT_EQ(blocks.parent, reference.parent);
      EXPECT_EQ(blocks.rank, reference.rank);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// Joins made on a logged copy, and taken back: every entry as it was before them.
TEST(WorkingForest, UndoTakesBackALoggedForestsJoins) {
  std::mt19937 random(7);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const auto rows = static_cast<int32_t>(1 + random() % 20);
    const auto cols = static_cast<int32_t>(3 + random() % 20);
    const int32_t cellCount = rows * cols;
    const std::vector<Opening> openings = openingsOfAGrid(rows, cols, random);
    const size_t before = random() % (openings.size() + 1);
    ForestBlocks blocks(cellCount);
    Forest forest(cols, cellCount, blocks.parent.data(), blocks.rank.data());
    forest.start(1);
    for (size_t k = 0; k < before; ++k) forest.join(openings[k]);
    const ForestBlocks saved = blocks;
    std::vector<ForestWrite> log;
    LoggedForest logged(forest, &log);
    for (size_t k = before; k < openings.size(); ++k) logged.join(openings[k]);
    logged.undo(log.data(), log.size());
    EXPECT_EQ(blocks.parent, saved.parent);
    EXPECT_EQ(blocks.rank, saved.rank);
  }
}

}  // namespace
}  // namespace maze::testing
