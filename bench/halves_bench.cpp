// The two halves of the pipeline, each alone: which one bounds a grid, and by how much. The taker
// takes as many openings as the whole run makes, into a list, the way the pipeline's calling
// thread does (with the grid fetched ahead, without scanners); the joiner joins that list the way
// the pipeline's second thread does, with the same fetching ahead, until the end test holds. On
// two threads the run takes about as long as the slower of the two.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "maze/blocks.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/pipeline.h"
#include "maze/detail/prefetch.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"

namespace maze::bench {
namespace {

constexpr unsigned kSeed = 7;
constexpr int kPassThreads = 2;  // the whole-grid passes on two threads, as the pipeline has

using Core = detail::Generator<GlibcRandom, true>;

// The openings of the whole run, in order, as the taker takes them, as many as openings holds.
void takeOpenings(const MazeBlocks& blocks, std::vector<detail::Opening>& openings) {
  GlibcRandom draws(kSeed);
  Core core(blocks.rows(), blocks.cols(), blocks.cells(), blocks.parent(), blocks.rank(), draws,
            nullptr, true, kPassThreads);
  detail::GridPrefetch<Core> fetchGridAhead(core);
  const auto beforeDraws = [&fetchGridAhead] { fetchGridAhead(); };
  for (detail::Opening& opening : openings) opening = core.takeOne(beforeDraws);
}

// How many openings the whole run makes.
int64_t openingsOfTheRun(const MazeBlocks& blocks) {
  GlibcRandom draws(kSeed);
  return generateMaze(blocks.rows(), blocks.cols(), blocks.rowViews(), blocks.cells(),
                      blocks.parent(), blocks.rank(), draws, nullptr, kPassThreads)
      .openings;
}

void takerAlone(benchmark::State& state) {
  const MazeBlocks blocks(static_cast<int32_t>(state.range(0)),
                          static_cast<int32_t>(state.range(1)));
  blocks.mapPages(kPassThreads);
  std::vector<detail::Opening> openings(static_cast<size_t>(openingsOfTheRun(blocks)));
  for (auto _ : state) {
    takeOpenings(blocks, openings);
    benchmark::DoNotOptimize(openings.data());
  }
  state.counters["openings"] = static_cast<double>(openings.size());
}

// The run's openings joined the way the joiner joins them, timed from the first or, with
// `lastSixteenth`, over the last sixteenth of them only, joined as the joiner's last joins.
void joinTheRun(benchmark::State& state, bool lastSixteenth) {
  const MazeBlocks blocks(static_cast<int32_t>(state.range(0)),
                          static_cast<int32_t>(state.range(1)));
  blocks.mapPages(kPassThreads);
  std::vector<detail::Opening> openings(static_cast<size_t>(openingsOfTheRun(blocks)));
  takeOpenings(blocks, openings);
  const auto available = static_cast<uint64_t>(openings.size());
  const uint64_t timedFrom = lastSixteenth ? available - available / 16 : 0;
  const auto openingAt = [&openings](uint64_t k) { return openings[k]; };
  for (auto _ : state) {
    state.PauseTiming();
    detail::Forest forest(blocks.cols(), blocks.rows() * blocks.cols(), blocks.parent(),
                          blocks.rank());
    forest.start(kPassThreads);
    uint64_t joined = 0;
    bool end = false;
    for (; !end && joined < timedFrom; ++joined)
      end = detail::Pipeline<Core>::joinNext(forest, joined, available, openingAt, false);
    state.ResumeTiming();
    for (; !end && joined < available; ++joined)
      end = detail::Pipeline<Core>::joinNext(forest, joined, available, openingAt, lastSixteenth);
    benchmark::DoNotOptimize(joined);
  }
  state.counters["openings"] = static_cast<double>(available);
  if (lastSixteenth) state.counters["joins"] = static_cast<double>(available - timedFrom);
}

void joinerAlone(benchmark::State& state) { joinTheRun(state, false); }

// The joiner's last joins alone: the last sixteenth of the run's openings, joined after all the
// others, the way the joiner joins those after the deciders' bands. On a grid of many rows the
// bands stop joining once most joins meet sets that reach across bands, and the joiner joins the
// rest on its own (on 3000 x 3000 about the last 6.4 % of the openings): joins into sets grown
// over most of the grid, whose paths to their roots are the longest of the run. Here on one
// thread, with nothing beside it, and after the same thread's joins of the rest, so with the
// caches as those left them (in the program the bands' threads and the taker made them).
void joinerLast(benchmark::State& state) { joinTheRun(state, true); }

// The grids that the pipeline's two halves bound, as the generator benchmark runs them.
void halvesCases(benchmark::internal::Benchmark* cases) {
  cases->ArgNames({"rows", "cols"})
      ->Args({3000, 3000})
      ->Args({5000, 5000})
      ->Args({1, 20000000})
      ->Unit(benchmark::kMillisecond)
      ->Apply(repeated);
}

// The largest grids, once each.
void halvesOnce(benchmark::internal::Benchmark* cases) {
  cases->ArgNames({"rows", "cols"})
      ->Args({8000, 8000})
      ->Args({14000, 15000})
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1);
}

BENCHMARK(takerAlone)->Apply(halvesCases);
BENCHMARK(joinerAlone)->Apply(halvesCases);
BENCHMARK(takerAlone)->Name("takerAlone/once")->Apply(halvesOnce);
BENCHMARK(joinerAlone)->Name("joinerAlone/once")->Apply(halvesOnce);
BENCHMARK(joinerLast)
    ->ArgNames({"rows", "cols"})
    ->Args({3000, 3000})
    ->Args({5000, 5000})
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);

}  // namespace
}  // namespace maze::bench
