// The printout alone against one fwrite of the same bytes, both into a memory stream.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_support.h"
#include "maze/blocks.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/printout.h"

namespace maze::bench {
namespace {

// Prints one generated maze to learn its exact text, then times printMaze against a single fwrite
// of that text. Both cases open and close a memory stream over the same target buffer in each
// iteration, so the gap between them is the cost of producing the text.
constexpr int32_t kSide = 3000;

struct PrintedMaze {
  PrintedMaze() : blocks(kSide, kSide) {
    GlibcRandom draws(7);
    generateMaze(kSide, kSide, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws);
    // Room for 36,018,003 bytes at this size, cut below to the length really printed.
    bytes.resize(2 * (2 * static_cast<size_t>(kSide) + 2) * kSide + 2 * kSide + 3);
    std::FILE* out = fmemopen(bytes.data(), bytes.size(), "w");
    printMaze(kSide, kSide, blocks.rowViews(), out);
    // The position has to be read before fclose ends the stream.
    bytes.resize(static_cast<size_t>(std::ftell(out)));
    std::fclose(out);
    // The spare byte leaves room for the null that a memory stream writes after its data.
    target.resize(bytes.size() + 1);
  }
  MazeBlocks blocks;
  std::string bytes;
  std::vector<char> target;
};

PrintedMaze& printed() {
  static PrintedMaze maze;
  return maze;
}

void printout(benchmark::State& state) {
  PrintedMaze& maze = printed();
  for (auto _ : state) {
    std::FILE* out = fmemopen(maze.target.data(), maze.target.size(), "w");
    printMaze(kSide, kSide, maze.blocks.rowViews(), out);
    // Closing flushes what is still buffered, so it belongs in the timed loop.
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * maze.bytes.size()));
}

void oneFwrite(benchmark::State& state) {
  PrintedMaze& maze = printed();
  for (auto _ : state) {
    std::FILE* out = fmemopen(maze.target.data(), maze.target.size(), "w");
    std::fwrite(maze.bytes.data(), 1, maze.bytes.size(), out);
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * maze.bytes.size()));
}

BENCHMARK(printout)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(oneFwrite)->Unit(benchmark::kMillisecond)->Apply(repeated);

}  // namespace
}  // namespace maze::bench
