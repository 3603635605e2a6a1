// The path search and the image writer beside the generation, on a large free grid and on the
// largest grid.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "bench_support.h"
#include "maze/blocks.h"
#include "maze/cpus.h"
#include "maze/detail/fixed_divisor.h"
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

// The search that the program ran before, beside the present one for a measure of the gain:
// breadth first from the first cell over a queue of N entries and a link back a cell, the
// cells of the grid read where they are, the cells of a later entry fetched ahead.
int64_t formerSolve(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous) {
  constexpr int32_t kFetchAhead = 16;
  const int32_t cellCount = rows * cols;
  const int32_t last = cellCount - 1;
  if (cells[0] == 0 || cells[last] == 0) return 0;
  std::fill_n(previous, cellCount, -1);
  previous[0] = 0;
  const detail::FixedDivisor columns(static_cast<uint32_t>(cols));
  int32_t head = 0;
  int32_t tail = 0;
  queue[tail++] = 0;
  const auto reach = [&](int32_t next, int32_t k) {
    const bool reached = (cells[next] != 0) & (previous[next] == -1);
    previous[next] = reached ? k : previous[next];
    queue[tail - (tail == cellCount)] = next;
    tail += reached;
  };
  while (head < tail && previous[last] == -1) {
    if (head + kFetchAhead < tail) {
      const int32_t later = queue[head + kFetchAhead];
      for (const int32_t* block :
           {static_cast<const int32_t*>(cells), static_cast<const int32_t*>(previous)}) {
        __builtin_prefetch(block + later);
        if (later >= cols) __builtin_prefetch(block + later - cols);
        if (later < cellCount - cols) __builtin_prefetch(block + later + cols);
      }
    }
    const int32_t k = queue[head++];
    const auto row = static_cast<int32_t>(columns.quotient(static_cast<uint32_t>(k)));
    const int32_t col = k - row * cols;
    if (row > 0) reach(k - cols, k);
    if (row < rows - 1) reach(k + cols, k);
    if (col > 0) reach(k - 1, k);
    if (col < cols - 1) reach(k + 1, k);
  }
  if (previous[last] == -1) return 0;
  int64_t length = 1;
  for (int32_t k = last; k != 0; k = previous[k], ++length) cells[k] = kPathCell;
  cells[0] = kPathCell;
  return length;
}

// The path search in the forest's blocks, as the program runs it after the generation, in the
// bands of rows of the third argument (0: the former search; 1: the search by detours from both
// ends, its marks set on the program's threads), whatever the grid's size.
void solve(benchmark::State& state) {
  MadeMaze& maze =
      madeMaze(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  const auto bands = static_cast<int32_t>(state.range(2));
  int64_t length = 0;
  for (auto _ : state) {
    length = bands == 0
                 ? formerSolve(maze.rows, maze.cols, maze.blocks.cells(), maze.blocks.rank(),
                               maze.blocks.parent())
                 : detail::solveMazeAs(
                       maze.rows, maze.cols, maze.blocks.cells(), maze.blocks.rank(),
                       maze.blocks.parent(),
                       {bands, detail::threadsToMark(maze.rows, maze.cols, availableCpus())});
    benchmark::DoNotOptimize(length);
  }
  state.counters["path_length"] = static_cast<double>(length);
}

// The solved maze as a PNG at one pixel a cell, to /dev/null.
void writeImage(benchmark::State& state) {
  MadeMaze& maze =
      madeMaze(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  solveMaze(maze.rows, maze.cols, maze.blocks.cells(), maze.blocks.rank(), maze.blocks.parent());
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    writePng(maze.rows, maze.cols, maze.blocks.rowViews(), 1, true, sink);
    std::fflush(sink);
  }
  std::fclose(sink);
}

// The former search, the present one on one thread (by detours) and in four bands (the most it
// takes; the program takes them only on grids of 2^25 cells and 2048 rows and columns).
BENCHMARK(solve)
    ->Args({3000, 3000, 0})
    ->Args({3000, 3000, 1})
    ->Args({3000, 3000, 4})
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(writeImage)->Args({3000, 3000})->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(solve)
    ->Name("solve/largest")
    ->Args({14000, 15000, 0})
    ->Args({14000, 15000, 1})
    ->Args({14000, 15000, 4})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(writeImage)
    ->Name("writeImage/largest")
    ->Args({14000, 15000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace maze::bench
