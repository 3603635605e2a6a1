// Generation, plain beside fast, on the cases users meet: grids where openings get stuck (seed
// 7 at 300 x 300, 2000 x 2000 and 8000 x 8000), large free grids with and without their
// printout, a thin grid whose draws are mostly passed over, and the largest grids.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench_support.h"
#include "maze/blocks.h"
#include "maze/cpus.h"
#include "maze/draws.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/printout.h"
#include "maze/program.h"
#include "plain_model.h"

namespace maze::bench {
namespace {

constexpr unsigned kSeed = 7;

void reportPeakMemory(benchmark::State& state) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Threads argument 0: one for each CPU the process may run on, as the program takes by default.
constexpr int64_t kAllCpus = 0;

int threadsOf(const benchmark::State& state) {
  const auto threads = static_cast<int>(state.range(2));
  return threads == kAllCpus ? availableCpus() : threads;
}

// The program's generator on its exact draw source: rows, cols, threads and seed.
void fastGenerate(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const int threads = threadsOf(state);
  const auto seed = static_cast<unsigned>(state.range(3));
  const MazeBlocks blocks(rows, cols);
  blocks.mapPages(threads);  // as the program does, before the clock starts
  for (auto _ : state) {
    GlibcRandom draws(seed);
    generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws, nullptr, threads);
    benchmark::DoNotOptimize(blocks.cells());
  }
  state.counters["threads"] = threads;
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
                 draws, &live, threadsOf(state));
    benchmark::DoNotOptimize(blocks.cells());
  }
  done = true;
  watcher.join();
}

// The step-by-step generator on std::rand: rows, cols and seed.
void plainGenerate(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const auto seed = static_cast<unsigned>(state.range(2));
  for (auto _ : state) {
    testing::Maze maze(rows, cols);
    StdRandDraws draws(seed);
    const testing::ModelRun run = testing::plainGenerate(maze, draws);
    state.counters["draws"] = static_cast<double>(run.draws);
    state.counters["forced_openings"] = run.forcedOpenings;
  }
}

// Generation and printout as one run of the program does them (on every CPU), output to
// /dev/null.
void fastGenerateAndPrint(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const MazeBlocks blocks(rows, cols);
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    GlibcRandom draws(kSeed);
    generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws, nullptr, availableCpus());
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

// The cases of the program's performance targets, fast beside plain: on one thread, on two
// (openings taken on one, joined on the other) and on every CPU (scanners besides).
BENCHMARK(fastGenerate)
    ->ArgNames({"rows", "cols", "threads", "seed"})
    ->Args({300, 300, 1, 7})
    ->Args({100, 100, 1, 16})
    ->Args({2000, 2000, 1, 7})
    ->Args({2000, 2000, 2, 7})
    ->Args({3000, 3000, 1, 7})
    ->Args({3000, 3000, 2, 7})
    ->Args({3000, 3000, kAllCpus, 7})
    ->Args({5000, 5000, 1, 7})
    ->Args({5000, 5000, 2, 7})
    ->Args({5000, 5000, kAllCpus, 7})
    ->Args({1, 20000000, 1, 7})
    ->Args({1, 20000000, 2, 7})
    ->Args({1, 20000000, kAllCpus, 7})
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(fastGenerate)
    ->Name("fastGenerate/once")
    ->ArgNames({"rows", "cols", "threads", "seed"})
    ->Args({8000, 8000, 2, 7})
    ->Args({8000, 8000, kAllCpus, 7})
    ->Args({14000, 15000, 2, 7})
    ->Args({14000, 15000, kAllCpus, 7})
    ->Args({1, 214748364, kAllCpus, 7})
    // Far more threads than CPUs, as a caller of the generator may ask (the program does not):
    // the scanners must not keep the CPUs busy waiting, nor the deciders wait on each other.
    ->Args({1, 20000000, 1024, 7})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fastGenerateWatched)
    ->ArgNames({"rows", "cols", "threads"})
    ->Args({300, 300, 1})
    ->Args({2000, 2000, 1})
    ->Args({2000, 2000, 2})
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(plainGenerate)
    ->ArgNames({"rows", "cols", "seed"})
    ->Args({300, 300, 7})
    ->Args({100, 100, 16})
    ->Args({3000, 3000, 7})
    ->Args({5000, 5000, 7})
    ->Args({1, 20000000, 7})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fastGenerateAndPrint)->Args({3000, 3000})->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(plainGenerateAndPrint)->Args({3000, 3000})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace maze::bench
