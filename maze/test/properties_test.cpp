// Random sizes and seeds: the generator against the plain step-by-step model on the same draws,
// and the properties that every finished maze has.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "maze/draws.h"
#include "maze_support.h"

namespace maze::testing {
namespace {

struct Size {
  int32_t rows;
  int32_t cols;
};

// Counts the draws that a source hands out or passes over.
template <class Draws>
struct Counted {
  explicit Counted(unsigned seed) : draws(seed) {}
  int32_t next() {
    ++count;
    return draws.next();
  }
  void discard(uint64_t skipped) {
    count += skipped;
    draws.discard(skipped);
  }
  Draws draws;
  uint64_t count = 0;
};

template <class Draws>
void expectSameAsModel(Size size, unsigned seed, ModelRun* modelRun = nullptr) {
  SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols) + ", seed " +
               std::to_string(seed));
  Maze maze(size.rows, size.cols);
  Counted<Draws> draws(seed);
  generate(maze, draws);
  Maze model(size.rows, size.cols);
  Counted<Draws> modelDraws(seed);
  const ModelRun run = plainGenerate(model, modelDraws);
  ASSERT_EQ(maze.cells, model.cells);
  ASSERT_EQ(maze.parent, model.parent);
  ASSERT_EQ(maze.rank, model.rank);
  ASSERT_EQ(draws.count, modelDraws.count) << "both made the same number of draws";
  ASSERT_NO_FATAL_FAILURE(expectFinishedMaze(maze));
  if (run.forcedOpenings == 0) {
    EXPECT_FALSE(hasOpenSquare(maze));
  }
  if (modelRun) *modelRun = run;
}

TEST(GeneratorProperties, RandomSizesMatchTheModelAndFinishSoundly) {
  std::mt19937 sizes(20261218);
  int forcedRuns = 0;
  for (unsigned seed = 0; seed < 300; ++seed) {
    const Size size{static_cast<int32_t>(1 + sizes() % 24), static_cast<int32_t>(1 + sizes() % 24)};
    ModelRun run;
    ASSERT_NO_FATAL_FAILURE(expectSameAsModel<StdRandDraws>(size, seed, &run));
    forcedRuns += run.forcedOpenings > 0;
  }
  EXPECT_GT(forcedRuns, 0) << "some runs must spend a budget, or the square check proves little";
}

}  // namespace
}  // namespace maze::testing
