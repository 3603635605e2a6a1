// Generation, plain beside fast, on the cases users meet: grids where openings get stuck (seed
// 7 at 300 x 300 and 2000 x 2000), a large free grid with its printout, and the largest grid.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "maze/blocks.h"
#include "maze/draws.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/printout.h"
#include "plain_model.h"

namespace maze::bench {
namespace {

constexpr unsigned kSeed = 7;

void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The program's generator on its exact draw source.
void fastGenerate(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const MazeBlocks blocks(rows, cols);
  for (auto _ : state) {
    GlibcRandom draws(kSeed);
    generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws);
    benchmark::DoNotOptimize(blocks.cells());
  }
  reportPeakMemory(state);
}

// The same, publishing its openings for a watcher that reads them a few times a second, as the
// progress line does: the cost of the progress line to the generator.
void fastGenerateWatched(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const MazeBlocks blocks(rows, cols);
  LiveCounts live;
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      benchmark::DoNotOptimize(live.openings.load(std::memory_order_relaxed));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  for (auto _ : state) {
    GlibcRandom draws(kSeed);
    generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws, &live);
    benchmark::DoNotOptimize(blocks.cells());
  }
  done = true;
  watcher.join();
}

// The step-by-step generator on std::rand.
void plainGenerate(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  for (auto _ : state) {
    testing::Maze maze(rows, cols);
    StdRandDraws draws(kSeed);
    const testing::ModelRun run = testing::plainGenerate(maze, draws);
    state.counters["draws"] = static_cast<double>(run.draws);
    state.counters["forced_openings"] = run.forcedOpenings;
  }
}

// Generation and printout as one run of the program does them, output to /dev/null.
void fastGenerateAndPrint(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const MazeBlocks blocks(rows, cols);
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    GlibcRandom draws(kSeed);
    generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws);
    printMaze(rows, cols, blocks.rowViews(), sink);
    std::fflush(sink);
  }
  std::fclose(sink);
  reportPeakMemory(state);
}

void plainGenerateAndPrint(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    testing::Maze maze(rows, cols);
    StdRandDraws draws(kSeed);
    testing::plainGenerate(maze, draws);
    testing::plainPrint(maze, sink);
    std::fflush(sink);
  }
  std::fclose(sink);
}

BENCHMARK(fastGenerate)
    ->Args({300, 300})
    ->Args({2000, 2000})
    ->Args({3000, 3000})
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(fastGenerate)
    ->Name("fastGenerate/largest")
    ->Args({14000, 15000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fastGenerateWatched)
    ->Args({300, 300})
    ->Args({2000, 2000})
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(plainGenerate)->Args({300, 300})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(fastGenerateAndPrint)->Args({3000, 3000})->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(plainGenerateAndPrint)->Args({3000, 3000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace maze::bench
