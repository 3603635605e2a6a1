// Thread starts that fail, at every place where the generator starts threads: the run goes on
// with the threads it has, ends, and makes the plain model's maze.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "maze/detail/thread_group.h"
#include "maze/glibc_random.h"
#include "maze/maze.h"
#include "maze_support.h"

namespace maze::testing {
namespace {

// Ends the test executable, failing, should a run not end within kLongestRun: a run that waits
// forever shows as a failure naming the run, rather than as a suite that never ends.
class Watchdog {
 public:
  static constexpr std::chrono::seconds kLongestRun{240};

  Watchdog() : thread_([this] { watch(); }) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  ~Watchdog() {
    {
      const std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }

  // A run begins.
  void begin(std::string run) {
    const std::lock_guard lock(mutex_);
    run_ = std::move(run);
    since_ = std::chrono::steady_clock::now();
  }

 private:
  void watch() {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) {
      if (std::chrono::steady_clock::now() - since_ > kLongestRun) {
        std::fprintf(stderr, "no end after %lld s: %s\n",
                     static_cast<long long>(kLongestRun.count()), run_.c_str());
        std::_Exit(1);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::string run_;
  std::chrono::steady_clock::time_point since_ = std::chrono::steady_clock::now();
  std::thread thread_;
};

// Which starts fail: those of a role (or of any, with none named), counted over the run from
// 0, from the first'th on, `count` of them. kEveryLater: every later one, as when the user's
// limit of processes is reached.
constexpr int kEveryLater = INT_MAX;
struct FailingStarts {
  const char* name;
  const char* role;
  int first;
  int count;
};

// The starts that the run in hand tried, by role, and those that the hook made fail; and the
// run's counts.
struct Starts {
  FailingStarts failing{};
  std::map<std::string, int> tried;
  std::map<std::string, int> failed;
  int triedInAll = 0;
  GenerationCounts counts;
};
Starts* starts = nullptr;

void failChosenStarts(const char* role, int) {
  const FailingStarts& failing = starts->failing;
  const bool chosen = failing.role == nullptr || std::strcmp(role, failing.role) == 0;
  const int k = failing.role == nullptr ? starts->triedInAll : starts->tried[role];
  ++starts->tried[role];
  ++starts->triedInAll;
  if (!chosen || k < failing.first || k - failing.first >= failing.count) return;
  ++starts->failed[role];
  throw std::system_error(EAGAIN, std::generic_category(), "a start refused by the test");
}

// A grid, a seed and a pipeline's shape, with the plain model's maze.
struct Case {
  const char* name;
  int32_t rows;
  int32_t cols;
  unsigned seed;
  detail::PipelineShape shape;
  const char* roles;  // those whose threads the run starts
};

class ThreadStarts : public ::testing::Test {
 protected:
  void SetUp() override {
    starts = &starts_;
    detail::threadStartHook = failChosenStarts;
  }
  void TearDown() override {
    detail::threadStartHook = nullptr;
    starts = nullptr;
  }

  // Generates the case's maze with the starts chosen failing, and checks it against the
  // model's. Gives the starts that the run tried and those that failed.
  Starts expectModelsMaze(const Case& grid, const FailingStarts& failing) {
    SCOPED_TRACE(failing.name);
    watchdog_.begin(std::string(grid.name) + ", " + failing.name);
    const Model& model = modelOf(grid);
    starts_ = Starts{failing, {}, {}, 0, {}};
    Maze maze(grid.rows, grid.cols);
    GlibcRandom draws(grid.seed);
    const GenerationCounts counts = generate(maze, draws, detail::Path::pipeline, grid.shape);
    EXPECT_EQ(maze.cells, model.maze.cells);
    EXPECT_EQ(maze.parent, model.maze.parent);
    EXPECT_EQ(maze.rank, model.maze.rank);
    EXPECT_EQ(counts.openings, model.run.openings);
    EXPECT_EQ(static_cast<int64_t>(counts.draws), model.run.draws);
    EXPECT_EQ(counts.forcedOpenings, model.run.forcedOpenings);
    EXPECT_EQ(draws.next(), model.nextValue) << "the source is left where the model left it";
    starts_.counts = counts;
    return starts_;
  }

  struct Model {
    Maze maze;
    ModelRun run;
    int32_t nextValue;
  };
  const Model& modelOf(const Case& grid) {
    auto found = models_.find(grid.name);
    if (found == models_.end()) {
      Model model{Maze(grid.rows, grid.cols), {}, 0};
      GlibcRandom draws(grid.seed);
      model.run = plainGenerate(model.maze, draws);
      model.nextValue = draws.next();
      found = models_.emplace(grid.name, std::move(model)).first;
    }
    return found->second;
  }

  Starts starts_;
  std::map<std::string, Model> models_;
  Watchdog watchdog_;
};

// A square grid whose deciders and scanners both run (a run long enough to reach the sparse
// openings, with a few hundred stuck ones), the passes on one share; and a grid of one row whose
// deciders join their bands to the end, long enough for the passes over the whole grid and
// forest (at 2^19 cells a share) to start two helpers each.
const Case kSquare{
    "200 x 200", 200, 200, 8, {1024, 64, 256, 3, 96, 3, 64}, "decider joiner scanner"};
const Case kThin{"1 x 1100000", 1, 1100000, 5, {64, 8, 16, 2, 32, 4, 32}, "decider joiner pass"};

TEST_F(ThreadStarts, AFailedStartAtEachRoleLeavesTheModelsMaze) {
  // The scanners and the deciders run all together or not at all (the deciders start once,
  // the scanners once on these grids); without the joiner the look-ahead runs, neither of them.
  // Without its deciders a thin grid reaches the sparse openings, which the scanners serve.
  const struct {
    const Case& grid;
    FailingStarts failing;
    bool decided;  // the deciders made openings
    bool scanned;  // openings were taken from the scanners' lists
  } rows[] = {
      {kSquare, {"the joiner", "joiner", 0, 1}, false, false},
      {kSquare, {"the first scanner", "scanner", 0, 1}, true, false},
      {kSquare, {"the last scanner", "scanner", 2, 1}, true, false},
      {kSquare, {"every scanner from the second on", "scanner", 1, kEveryLater}, true, false},
      {kSquare, {"the first decider", "decider", 0, 1}, false, true},
      {kSquare, {"the second decider", "decider", 1, 1}, false, true},
      {kSquare, {"the last decider", "decider", 2, 1}, false, true},
      {kThin, {"a middle decider of a thin grid's", "decider", 2, 1}, false, true},
      {kThin, {"the last decider of a thin grid's", "decider", 3, kEveryLater}, false, true},
      {kThin, {"the first pass's first helper", "pass", 0, 1}, true, false},
      {kThin, {"the first pass's second helper", "pass", 1, 1}, true, false},
      {kThin, {"every helper of the passes", "pass", 0, kEveryLater}, true, false},
      {kThin, {"the last pass's helpers", "pass", 2, 2}, true, false},
  };
  for (const auto& [grid, failing, decided, scanned] : rows) {
    SCOPED_TRACE(grid.name);
    Starts run = expectModelsMaze(grid, failing);
    // The start chosen was tried, and failed.
    EXPECT_GT(run.failed[failing.role], 0) << run.tried[failing.role] << " tried";
    EXPECT_EQ(run.counts.decidedOpenings > 0, decided) << run.counts.decidedOpenings;
    EXPECT_EQ(run.counts.scannedOpenings > 0, scanned) << run.counts.scannedOpenings;
    if (::testing::Test::HasFailure()) return;
  }
}

TEST_F(ThreadStarts, TheRunGoesOnFromAnyStartThatFails) {
  // Every start of the run in turn fails, once, and then every start from there on, as when a
  // limit is reached part way through a group.
  for (const Case& grid : {kSquare, kThin}) {
    SCOPED_TRACE(grid.name);
    const Starts clean = expectModelsMaze(grid, {"none", nullptr, 0, 0});
    std::string roles;
    for (const auto& [role, count] : clean.tried) roles += (roles.empty() ? "" : " ") + role;
    EXPECT_EQ(roles, grid.roles);
    const int startCount = clean.triedInAll;
    for (int k = 0; k < startCount; ++k) {
      for (const int count : {1, kEveryLater}) {
        const std::string name =
            "start " + std::to_string(k) + (count == 1 ? "" : " and every later one");
        const Starts run = expectModelsMaze(grid, {name.c_str(), nullptr, k, count});
        EXPECT_GT(run.failed.size(), 0u);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

TEST_F(ThreadStarts, ThePoolGoesOnWithTheWorkersItHas) {
  // Many small mazes, to a callback and into a buffer, with the workers' starts failing: the
  // others, and the calling thread, make every maze, the same as one at a time.
  constexpr int32_t kRows = 20;
  constexpr int32_t kCols = 30;
  constexpr uint32_t kFirstSeed = 100;
  constexpr int64_t kCount = 64;
  std::vector<uint8_t> expected;
  for (uint32_t seed = kFirstSeed; seed < kFirstSeed + kCount; ++seed) {
    const maze::Maze one = maze::generate(kRows, kCols, seed, 1);
    expected.insert(expected.end(), one.cells().begin(), one.cells().end());
  }
  std::vector<uint32_t> seeds(kCount);
  for (int64_t k = 0; k < kCount; ++k)
    seeds[static_cast<size_t>(k)] = kFirstSeed + static_cast<uint32_t>(k);
  const FailingStarts rows[] = {
      {"the first worker", "worker", 0, 1},
      {"the second worker", "worker", 1, 1},
      {"every worker from the second on", "worker", 1, kEveryLater},
      {"every worker", "worker", 0, kEveryLater},
  };
  for (const FailingStarts& failing : rows) {
    SCOPED_TRACE(failing.name);
    watchdog_.begin(std::string("generateMany, ") + failing.name);
    starts_ = Starts{failing, {}, {}, 0, {}};
    std::vector<uint8_t> handed;
    maze::generateMany(
        kRows, kCols, kFirstSeed, kCount,
        [&](const maze::Maze& one) {
          handed.insert(handed.end(), one.cells().begin(), one.cells().end());
        },
        4);
    EXPECT_TRUE(handed == expected) << "different mazes to the callback";
    std::vector<uint8_t> buffer(expected.size());
    maze::generateMany(kRows, kCols, seeds, buffer, 4);
    EXPECT_TRUE(buffer == expected) << "different mazes in the buffer";
    // On a machine of one CPU no worker is started.
    if (starts_.tried["worker"] > 0) {
      EXPECT_GT(starts_.failed["worker"], 0);
    }
  }
}

}  // namespace
}  // namespace maze::testing
