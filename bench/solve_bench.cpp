// The path search and the image writer beside the generation, on a large free grid and on the
// largest grid.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "maze/blocks.h"
#include "maze/cpus.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/png_image.h"
#include "maze/printout.h"
#include "maze/program.h"
#include "maze/solver.h"

namespace maze::bench {
namespace {

constexpr unsigned kSeed = 7;

// A maze of the given size, made once and kept for the cases that read it.
struct MadeMaze {
  MadeMaze(int32_t rowCount, int32_t colCount)
      : rows(rowCount), cols(colCount), blocks(rows, cols) {
    GlibcRandom draws(kSeed);
    generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws, nullptr, availableCpus());
  }
  int32_t rows;
  int32_t cols;
  MazeBlocks blocks;
};

MadeMaze& madeMaze(int32_t rows, int32_t cols) {
  static MadeMaze* kept = nullptr;
  if (kept == nullptr || kept->rows != rows || kept->cols != cols) {
    delete kept;
    kept = new MadeMaze(rows, cols);
  }
  return *kept;
}

// The breadth-first search in the forest's blocks, as the program runs it after the generation.
void solve(benchmark::State& state) {
  MadeMaze& maze =
      madeMaze(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  int64_t length = 0;
  for (auto _ : state) {
    length = solveMaze(maze.rows, maze.cols, maze.blocks.cells(), maze.blocks.parent(),
                       maze.blocks.rank());
    benchmark::DoNotOptimize(length);
  }
  state.counters["path_length"] = static_cast<double>(length);
}

// The solved maze as a PNG at one pixel a cell, to /dev/null.
void writeImage(benchmark::State& state) {
  MadeMaze& maze =
      madeMaze(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  solveMaze(maze.rows, maze.cols, maze.blocks.cells(), maze.blocks.parent(), maze.blocks.rank());
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    writePng(maze.rows, maze.cols, maze.blocks.rowViews(), 1, true, sink);
    std::fflush(sink);
  }
  std::fclose(sink);
}

BENCHMARK(solve)->Args({3000, 3000})->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(writeImage)->Args({3000, 3000})->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(solve)
    ->Name("solve/largest")
    ->Args({14000, 15000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(writeImage)
    ->Name("writeImage/largest")
    ->Args({14000, 15000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace maze::bench
