// The generator against the plain step-by-step model on the same draws, over many sizes and
// seeds, and the properties that every finished maze has.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "maze/cpus.h"
#include "maze/draws.h"
#include "maze/glibc_random.h"
#include "maze_support.h"

namespace maze::testing {
namespace {

// Counts the draws that a source hands out or passes over, and the jumps.
template <class Draws>
struct Counted {
  static constexpr size_t kAhead = Draws::kAhead;
  explicit Counted(unsigned seed) : draws(seed) {}
  int32_t next() {
    ++count;
    return draws.next();
  }
  int32_t peek(size_t ahead) const { return draws.peek(ahead); }
  void discard(uint64_t skipped) {
    count += skipped;
    // Shorter passes are how the generator moves past values that it has looked at.
    if (skipped > kAhead) ++jumps;
    draws.discard(skipped);
  }
  Draws draws;
  uint64_t count = 0;
  int32_t jumps = 0;
};

struct Size {
  int32_t rows;
  int32_t cols;
};

// The paths that large grids take of themselves, taken on grids of every size: openings taken
// ahead of their joins, on one thread or joined on a second, those past the end undone. The
// pipeline also runs with a ring so small that it fills, wraps and overruns the end on every
// grid, and with scanners that list the draws of sparse openings a chunk of 32 or 96 values at a
// time, and with deciders that take the openings of windows of 64 to 384 values while many cells
// are acceptable and join them in their bands (all of them on a grid of one row or one column).
struct Driven {
  const char* name;
  detail::Path path;
  detail::PipelineShape shape = {};
  // What the shape makes run, on some of the larger grids at least: the scanners; the deciders,
  // and their joins in the bands.
  bool scans = false;
  bool decides = false;
};
constexpr detail::PipelineShape kSmallRing{.ringSize = 16, .batch = 4, .snapshotEvery = 4};
const Driven kDriven[] = {
    {.name = "look-ahead", .path = detail::Path::lookAhead},
    {.name = "pipeline", .path = detail::Path::pipeline},
    {.name = "pipeline, small ring", .path = detail::Path::pipeline, .shape = kSmallRing},
    {.name = "pipeline, one batch",
     .path = detail::Path::pipeline,
     .shape = {.ringSize = 8, .batch = 4, .snapshotEvery = 8}},
    {.name = "pipeline, two scanners",
     .path = detail::Path::pipeline,
     .shape = {.ringSize = 16, .batch = 4, .snapshotEvery = 4, .scanners = 2, .scanChunk = 32},
     .scans = true},
    {.name = "pipeline, three scanners",
     .path = detail::Path::pipeline,
     .shape = {.ringSize = 1024, .batch = 64, .snapshotEvery = 256, .scanners = 3, .scanChunk = 96},
     .scans = true},
    {.name = "pipeline, two deciders",
     .path = detail::Path::pipeline,
     .shape = {.ringSize = 16,
               .batch = 4,
               .snapshotEvery = 4,
               .scanChunk = 32,
               .deciders = 2,
               .deciderLength = 32},
     .decides = true},
    {.name = "pipeline, deciders and scanners",
     .path = detail::Path::pipeline,
     .shape = {.ringSize = 1024,
               .batch = 64,
               .snapshotEvery = 256,
               .scanners = 3,
               .scanChunk = 96,
               .deciders = 3,
               .deciderLength = 64},
     .scans = true,
     .decides = true},
    // Four segments a decider, each read by whichever decider claims it first.
    {.name = "pipeline, deciders claiming segments",
     .path = detail::Path::pipeline,
     .shape = {.ringSize = 256,
               .batch = 16,
               .snapshotEvery = 64,
               .scanners = 2,
               .scanChunk = 64,
               .deciders = 4,
               .deciderLength = 128},
     .scans = true,
     .decides = true},
    // Bands a few dozen cells long, which a thin grid's joins often run across, and open
    // wholly, while the deciders join them.
    {.name = "pipeline, many deciders",
     .path = detail::Path::pipeline,
     .shape = {.ringSize = 64,
               .batch = 8,
               .snapshotEvery = 16,
               .scanners = 2,
               .scanChunk = 32,
               .deciders = 12,
               .deciderLength = 32},
     .scans = true,
     .decides = true},
};

// What the machinery of each driven row did, added up over a test's grids.
struct Ran {
  int64_t scannedOpenings = 0;
  int64_t decidedOpenings = 0;
  int64_t bandJoinedOpenings = 0;
};
using RanByRow = std::array<Ran, std::size(kDriven)>;

// No row ran machinery that its shape does not force; with allForced, each ran all that it
// forces (grids too small for its bands do not run the deciders).
void expectRowsRanTheirMachinery(const RanByRow& ran, bool allForced) {
  for (size_t row = 0; row < std::size(kDriven); ++row) {
    const Driven& way = kDriven[row];
    SCOPED_TRACE(way.name);
    if (allForced || !way.scans) {
      EXPECT_EQ(ran[row].scannedOpenings > 0, way.scans) << ran[row].scannedOpenings;
    }
    if (allForced || !way.decides) {
      EXPECT_EQ(ran[row].decidedOpenings > 0, way.decides) << ran[row].decidedOpenings;
      EXPECT_EQ(ran[row].bandJoinedOpenings > 0, way.decides) << ran[row].bandJoinedOpenings;
    }
  }
}

template <class Draws>
ModelRun expectSameAsModel(Size size, unsigned seed, RanByRow& ran) {
  SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols) + ", seed " +
               std::to_string(seed));
  const bool countStuck = size.rows * size.cols <= 2500;
  Maze maze(size.rows, size.cols);
  Counted<Draws> draws(seed);
  const GenerationCounts counts = generate(maze, draws, detail::Path::plain);
  Maze model(size.rows, size.cols);
  Counted<Draws> modelDraws(seed);
  const ModelRun run = plainGenerate(model, modelDraws, countStuck);
  EXPECT_EQ(maze.cells, model.cells);
  EXPECT_EQ(maze.parent, model.parent);
  EXPECT_EQ(maze.rank, model.rank);
  EXPECT_EQ(draws.count, modelDraws.count) << "both made the same number of draws";
  EXPECT_EQ(counts.draws, modelDraws.count);
  EXPECT_EQ(counts.openings, run.openings);
  EXPECT_EQ(counts.forcedOpenings, run.forcedOpenings);
  if (countStuck) {
    EXPECT_EQ(draws.jumps, run.stuckOpenings) << "every stuck opening jumps";
    EXPECT_EQ(counts.stuckOpenings, run.stuckOpenings);
  }
  std::vector<Counted<Draws>> drivenDraws;
  for (size_t row = 0; row < std::size(kDriven); ++row) {
    const Driven& way = kDriven[row];
    SCOPED_TRACE(way.name);
    Maze other(size.rows, size.cols);
    Counted<Draws>& otherDraws = drivenDraws.emplace_back(seed);
    const GenerationCounts otherCounts = generate(other, otherDraws, way.path, way.shape);
    EXPECT_EQ(other.cells, model.cells);
    EXPECT_EQ(other.parent, model.parent);
    EXPECT_EQ(other.rank, model.rank);
    EXPECT_EQ(otherDraws.count, modelDraws.count);
    EXPECT_EQ(otherCounts.draws, modelDraws.count);
    EXPECT_EQ(otherCounts.openings, run.openings);
    EXPECT_EQ(otherCounts.forcedOpenings, run.forcedOpenings);
    if (countStuck) {
      EXPECT_EQ(otherCounts.stuckOpenings, run.stuckOpenings);
    }
    ran[row].scannedOpenings += otherCounts.scannedOpenings;
    ran[row].decidedOpenings += otherCounts.decidedOpenings;
    ran[row].bandJoinedOpenings += otherCounts.bandJoinedOpenings;
  }
  // Every path leaves the source where the model left it: the values that come next agree.
  for (int k = 0; k < 40; ++k) {
    const int32_t expected = modelDraws.next();
    EXPECT_EQ(draws.next(), expected) << "plain path, value " << k << " after the run";
    for (size_t way = 0; way < drivenDraws.size(); ++way)
      EXPECT_EQ(drivenDraws[way].next(), expected)
          << kDriven[way].name << ", value " << k << " after the run";
  }
  expectFinishedMaze(maze);
  if (run.forcedOpenings == 0) {
    EXPECT_FALSE(hasOpenSquare(maze));
  }
  return run;
}

TEST(GeneratorProperties, SmallGridsMatchTheModel) {
  std::mt19937 sizes(20261218);
  int forcedRuns = 0;
  RanByRow ran{};
  for (unsigned seed = 0; seed < 400; ++seed) {
    const Size size{static_cast<int32_t>(1 + sizes() % 30), static_cast<int32_t>(1 + sizes() % 30)};
    forcedRuns += expectSameAsModel<GlibcRandom>(size, seed, ran).forcedOpenings > 0;
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(forcedRuns, 40) << "runs that spend a budget must be common here";
  expectRowsRanTheirMachinery(ran, false);
}

TEST(GeneratorProperties, LargerAndThinGridsMatchTheModel) {
  // The last two: thin grids whose deciders go on to the end through dozens of sparse windows.
  const Size sizes[] = {{2, 4},    {4, 2},    {50, 50},   {64, 80},  {80, 64}, {100, 100},
                        {3, 400},  {400, 3},  {2, 300},   {300, 2},  {1, 500}, {500, 1},
                        {1, 3000}, {3000, 1}, {1, 40000}, {40000, 1}};
  int64_t stuck = 0;
  RanByRow ran{};
  for (const Size size : sizes) {
    for (unsigned seed : {1u, 7u, 99u, 1800000000u}) {
      stuck += std::max(expectSameAsModel<GlibcRandom>(size, seed, ran).stuckOpenings, 0);
      if (::testing::Test::HasFailure()) return;
    }
  }
  EXPECT_GT(stuck, 300) << "the sizes must include runs with hundreds of stuck openings";
  expectRowsRanTheirMachinery(ran, true);
}

TEST(GeneratorProperties, AnyNumberOfThreadsMakesTheModelsMaze) {
  // Grids large enough to take the look-ahead on one thread and the pipeline on more, from one
  // thread to more threads than the machine has cores; the largest has its passes over the whole
  // grid and forest split among the threads, and deciders at the most threads, as 820 x 800 has
  // (cells enough for six threads: planRun's kCellsAThread) on a machine of eight CPUs or more.
  // The blocks start with junk, as the program's may.
  const int threadCounts[] = {1, 2, 3, static_cast<int>(std::thread::hardware_concurrency()) + 3};
  const struct {
    Size size;
    unsigned seed;
  } cases[] = {
      {{400, 400}, 7}, {{1, 200000}, 3}, {{700, 250}, 16}, {{820, 800}, 11}, {{1, 800000}, 5}};
  for (const auto& [size, seed] : cases) {
    SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols));
    ASSERT_GT(size.rows * size.cols, detail::kCachedCells);
    Maze model(size.rows, size.cols);
    GlibcRandom modelDraws(seed);
    const ModelRun run = plainGenerate(model, modelDraws, false);
    const int32_t nextValue = modelDraws.next();
    for (const int threads : threadCounts) {
      SCOPED_TRACE(std::to_string(threads) + " threads");
      const MazeBlocks blocks(size.rows, size.cols);
      const auto n = static_cast<size_t>(size.rows * size.cols);
      for (int32_t* block : {blocks.cells(), blocks.parent(), blocks.rank()})
        std::fill_n(block, n, 0x5a5a5a5a);
      GlibcRandom draws(seed);
      const GenerationCounts counts =
          generateMaze(size.rows, size.cols, blocks.rowViews(), blocks.cells(), blocks.parent(),
                       blocks.rank(), draws, nullptr, threads);
      EXPECT_EQ(std::vector<int32_t>(blocks.cells(), blocks.cells() + n), model.cells);
      EXPECT_EQ(std::vector<int32_t>(blocks.parent(), blocks.parent() + n), model.parent);
      EXPECT_EQ(std::vector<int32_t>(blocks.rank(), blocks.rank() + n), model.rank);
      EXPECT_EQ(counts.openings, run.openings);
      EXPECT_EQ(static_cast<int64_t>(counts.draws), run.draws);
      EXPECT_EQ(draws.next(), nextValue);
    }
  }
}

// Generates `size` from seed 7 on the pipeline of `shape`, and checks that the maze, the forest,
// the counts and the source after it are the plain model's; gives the run's counts.
GenerationCounts pipelineRunIsTheModels(Size size, const detail::PipelineShape& shape) {
  Maze model(size.rows, size.cols);
  GlibcRandom modelDraws(7);
  const ModelRun run = plainGenerate(model, modelDraws, false);
  Maze maze(size.rows, size.cols);
  GlibcRandom draws(7);
  const GenerationCounts counts = generate(maze, draws, detail::Path::pipeline, shape);
  EXPECT_EQ(maze.cells, model.cells);
  EXPECT_EQ(maze.parent, model.parent);
  EXPECT_EQ(maze.rank, model.rank);
  EXPECT_EQ(counts.openings, run.openings);
  EXPECT_EQ(static_cast<int64_t>(counts.draws), run.draws);
  EXPECT_EQ(draws.next(), modelDraws.next());
  return counts;
}

// The host's steal read from `hook` for as long as it lives.
struct HookedHost {
  explicit HookedHost(detail::StolenTicksHook hook) { detail::stolenTicksHook = hook; }
  ~HookedHost() { detail::stolenTicksHook = nullptr; }
  HookedHost(const HookedHost&) = delete;
  HookedHost& operator=(const HookedHost&) = delete;
};

// A host that takes the whole of the machine's CPU time between any two looks from the sixth on.
std::atomic<int64_t> hostLooks{0};
std::optional<int64_t> aHostThatTakesAllLater() {
  const int64_t look = hostLooks.fetch_add(1) + 1;
  return look > 6 ? (look - 6) << 20 : 0;
}

// The pipeline of the tests below that stop the deciders or hold them back: four deciders on
// windows of 512 values, beside three scanners.
constexpr detail::PipelineShape kFourDeciders{.ringSize = 256,
                                              .batch = 16,
                                              .snapshotEvery = 64,
                                              .scanners = 3,
                                              .scanChunk = 64,
                                              .deciders = 4,
                                              .deciderLength = 128};

TEST(GeneratorProperties, DecidersStoppedByTheHostLeaveTheModelsMaze) {
  // From the sixth window on, the host is found taking the deciders' CPUs: they stop while
  // their bands still join, on grids of many rows and of one row, and the pipeline makes the
  // rest.
  const HookedHost host(aHostThatTakesAllLater);
  detail::PipelineShape shape = kFourDeciders;
  shape.hostLookEvery = std::chrono::nanoseconds{1};
  const detail::PipelineShape unwatchedShape = kFourDeciders;
  for (const Size size : {Size{200, 200}, Size{300, 140}, Size{1, 40000}, Size{40000, 1}}) {
    SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols));
    hostLooks = 0;
    const GenerationCounts counts = pipelineRunIsTheModels(size, shape);
    // The deciders stopped early, against a run that does not watch the host.
    Maze unwatched(size.rows, size.cols);
    GlibcRandom unwatchedDraws(7);
    const GenerationCounts all =
        generate(unwatched, unwatchedDraws, detail::Path::pipeline, unwatchedShape);
    EXPECT_GT(counts.bandJoinedOpenings, 0);
    EXPECT_LT(counts.decidedOpenings * 4, all.decidedOpenings);
  }
}

// A decider that the system holds back: decider 0 stops at its fourth step, before it claims
// anything, until the others have gone six steps on, or for holdFor. The others wait at their
// own fourth step (for holdFor at most) until it is held, so that the run cannot end before,
// however late the system lets its thread run.
std::atomic<uint64_t> othersReached{0};
std::atomic<bool> firstIsHeld{false};
std::atomic<bool> othersWentOn{false};
std::chrono::milliseconds holdFor{0};
void holdBackTheFirstDecider(int decider, uint64_t step) {
  constexpr uint64_t kHeldAt = 3;
  const auto until = std::chrono::steady_clock::now() + holdFor;
  if (decider != 0) {
    while (step == kHeldAt && !firstIsHeld.load() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    uint64_t reached = othersReached.load();
    while (reached < step && !othersReached.compare_exchange_weak(reached, step)) {
    }
    return;
  }
  if (step != kHeldAt) return;
  firstIsHeld = true;
  while (othersReached.load() < step + 6 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  othersWentOn = othersReached.load() >= step + 6;
}

TEST(GeneratorProperties, ADeciderHeldBackLeavesItsTasksToTheOthers) {
  // The others decide, gather and join its bands and segments meanwhile; it comes back to steps
  // that are over, whose claims and segments have made way for later ones. On a grid of many
  // rows nothing else waits for it: the others go on (or, should they wait for it, the test
  // fails after ten seconds). On a thin grid an edge join may wait for the joins of its band
  // that no other decider has come to: the maze is the model's whether they go on or not.
  struct Case {
    Size size;
    int deciders;
    bool othersGoOn;
  };
  for (const Case& c :
       {Case{{200, 200}, 4, true}, Case{{300, 140}, 3, true}, Case{{1, 40000}, 4, false},
        Case{{40000, 1}, 3, false}, Case{{1, 40000}, 2, false}}) {
    SCOPED_TRACE(std::to_string(c.size.rows) + " x " + std::to_string(c.size.cols) + ", " +
                 std::to_string(c.deciders) + " deciders");
    detail::PipelineShape shape = kFourDeciders;
    shape.deciders = c.deciders;
    othersReached = 0;
    firstIsHeld = false;
    othersWentOn = false;
    holdFor = c.othersGoOn ? std::chrono::seconds(10) : std::chrono::milliseconds(100);
    detail::deciderStepHook = holdBackTheFirstDecider;
    const GenerationCounts counts = pipelineRunIsTheModels(c.size, shape);
    detail::deciderStepHook = nullptr;
    if (c.othersGoOn) {
      EXPECT_TRUE(othersWentOn);
    }
    EXPECT_GT(counts.decidedOpenings, 0);
  }
}

// Every decider sleeps at the start of each of its steps.
void sleepAtEachStep(int, uint64_t) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

TEST(GeneratorProperties, TheEndFoundWhileTheDecidersMakeAStepLeavesTheModelsMaze) {
  // Each step of the deciders lasts a millisecond at least, and the joiner, joining the last
  // openings on its own, finds the end while they make one: the taker then releases no window
  // after it, and undoes the openings that it has not handed on.
  for (const Size size : {Size{200, 200}, Size{300, 140}}) {
    SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols));
    detail::deciderStepHook = sleepAtEachStep;
    const GenerationCounts counts = pipelineRunIsTheModels(size, kFourDeciders);
    detail::deciderStepHook = nullptr;
    EXPECT_GT(counts.bandJoinedOpenings, 0);
  }
}

TEST(GeneratorProperties, TheCLibrarySourceGivesTheSameMazes) {
  // What the program builds on: the same maze from std::rand as from its own exact source.
  for (unsigned seed : {3u, 1800000000u}) {
    Maze fromRand(20, 30);
    StdRandDraws randDraws(seed);
    generate(fromRand, randDraws);
    Maze fromOwn(20, 30);
    GlibcRandom ownDraws(seed);
    generate(fromOwn, ownDraws);
#ifdef __GLIBC__
    EXPECT_EQ(fromRand.cells, fromOwn.cells);
#endif
    expectFinishedMaze(fromRand);
  }
}

}  // namespace
}  // namespace maze::testing
