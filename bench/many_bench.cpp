// Many small mazes at once through the library (maze::generateMany), on one thread and on every
// CPU: 10000 mazes of 100 x 100 and 1000 of 300 x 300, seeds from 1 on, into a buffer and to a
// callback. The speed-up is the one-thread case's time over the all-CPU case's;
// bench/many_bench.py sets the Python module beside the buffer case.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <span>
#include <vector>

#include "maze/cpus.h"
#include "maze/maze.h"

namespace maze::bench {
namespace {

// Threads argument 0: one for each CPU the process may run on.
int threadsOf(const benchmark::State& state) {
  const auto threads = static_cast<int>(state.range(3));
  return threads == 0 ? availableCpus() : threads;
}

void report(benchmark::State& state, int64_t count, int threads) {
  state.counters["threads"] = threads;
  state.counters["mazes"] =
      benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate);
}

// rows, cols, count, threads.
void manyIntoBuffer(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const auto count = static_cast<size_t>(state.range(2));
  const int threads = threadsOf(state);
  std::vector<uint32_t> seeds(count);
  std::iota(seeds.begin(), seeds.end(), 1U);
  const size_t bytes = count * static_cast<size_t>(rows) * static_cast<size_t>(cols);
  for (auto _ : state) {
    // A buffer of its own each time, uncleared, as the Python module's generate_many takes.
    const auto cells = std::make_unique_for_overwrite<uint8_t[]>(bytes);
    generateMany(rows, cols, seeds, std::span(cells.get(), bytes), threads);
    benchmark::DoNotOptimize(cells.get());
  }
  report(state, static_cast<int64_t>(count), threads);
}

void manyToCallback(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const int64_t count = state.range(2);
  const int threads = threadsOf(state);
  for (auto _ : state) {
    int64_t openCells = 0;
    generateMany(
        rows, cols, 1, count, [&](const Maze& maze) { openCells += maze.cells()[1]; }, threads);
    benchmark::DoNotOptimize(openCells);
  }
  report(state, count, threads);
}

void manyCases(benchmark::internal::Benchmark* cases) {
  cases->ArgNames({"rows", "cols", "count", "threads"});
  for (const int64_t threads : {1, 0}) {
    cases->Args({100, 100, 10000, threads});
    cases->Args({300, 300, 1000, threads});
  }
  cases->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

BENCHMARK(manyIntoBuffer)->Apply(manyCases);
BENCHMARK(manyToCallback)->Apply(manyCases);

// One maze through the library, as the program makes it: rows, cols, threads (0: every CPU).
void oneMaze(benchmark::State& state) {
  const auto rows = static_cast<int32_t>(state.range(0));
  const auto cols = static_cast<int32_t>(state.range(1));
  const auto threads = static_cast<int>(state.range(2));
  for (auto _ : state) benchmark::DoNotOptimize(generate(rows, cols, 7, threads).cells().data());
  state.counters["threads"] = threads == 0 ? availableCpus() : threads;
}
BENCHMARK(oneMaze)
    ->ArgNames({"rows", "cols", "threads"})
    ->Args({3000, 3000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace maze::bench
