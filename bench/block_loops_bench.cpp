// The end's pass loops on one thread, over a 3000 x 3000 maze's forest and grid, against the
// plain loops that they replace (a branch a root; the baseline build's unpacking).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "maze/blocks.h"
#include "maze/detail/block_loops.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"

namespace maze::bench {
namespace {

// Runs one generation and keeps its forest and packed cells as fixed inputs, then times two pairs
// of loops over them. Each loop is a template argument of a shared harness, so both loops of a
// pair work on the same data and the same range, 0 to kCells. The finishing harness copies its
// parent entries afresh for each iteration because the loop overwrites them; the unpacking harness
// only reads its input and needs no reset.
constexpr int32_t kSide = 3000;
constexpr int32_t kCells = kSide * kSide;

// The maze's forest as the generator leaves it working (each root's entry ~rank), and its cells
// as states, 32 a word.
struct EndOfARun {
  EndOfARun() {
    const MazeBlocks blocks(kSide, kSide);
    GlibcRandom draws(7);
    generateMaze(kSide, kSide, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
                 draws);
    parent.assign(blocks.parent(), blocks.parent() + kCells);
    rank.assign(blocks.rank(), blocks.rank() + kCells);
    for (int32_t k = 0; k < kCells; ++k) {
      // A root's entry becomes negative even at rank 0 (~0 is -1), so the sign alone tells a root
      // from a parent index.
      if (parent[static_cast<size_t>(k)] == k)
        parent[static_cast<size_t>(k)] = ~rank[static_cast<size_t>(k)];
    }
    states.assign(static_cast<size_t>(kCells + 31) / 32, 0);
    for (int32_t k = 0; k < kCells; ++k) {
      // Lowest bit first: cell 37 is bit 5 of word 1.
      if (blocks.cells()[k] != 0) states[static_cast<size_t>(k / 32)] |= uint32_t{1} << (k % 32);
    }
  }
  std::vector<int32_t> parent;
  std::vector<int32_t> rank;
  std::vector<uint32_t> states;
};

const EndOfARun& endOfARun() {
  static const EndOfARun end;
  return end;
}

[[gnu::noinline]] void finishEntriesByBranch(int32_t* parent, int32_t* rank, int32_t first,
                                             int32_t end) {
  for (int32_t k = first; k < end; ++k) {
    const int32_t entry = parent[k];
    if (entry < 0) {
      parent[k] = k;
      // Undoes ~rank: an entry of -4 gives rank 3. Non-roots keep both their entries.
      rank[k] = ~entry;
    }
  }
}

[[gnu::noinline]] void unpackStatesPlain(const uint32_t* states, int32_t* cells, int32_t first,
                                         int32_t end) {
  // first must be a multiple of 32, or bit j - k would no longer belong to cell j.
  for (int32_t k = first; k < end; k += 32) {
    const uint32_t word = states[k >> 5];
    // Stops inside the last word when end is not a multiple of 32.
    const int32_t wordEnd = std::min(end, k + 32);
    for (int32_t j = k; j < wordEnd; ++j) cells[j] = static_cast<int32_t>((word >> (j - k)) & 1);
  }
}

template <void (*kFinish)(int32_t*, int32_t*, int32_t, int32_t)>
void finishForest(benchmark::State& state) {
  const EndOfARun& end = endOfARun();
  std::vector<int32_t> parent = end.parent;
  std::vector<int32_t> rank = end.rank;
  for (auto _ : state) {
    state.PauseTiming();
    // Brings the negative root entries back, untimed. Without this, every iteration after the
    // first would find no roots left to finish.
    std::copy(end.parent.begin(), end.parent.end(), parent.begin());
    state.ResumeTiming();
    kFinish(parent.data(), rank.data(), 0, kCells);
    benchmark::DoNotOptimize(parent.data());
  }
}

template <void (*kUnpack)(const uint32_t*, int32_t*, int32_t, int32_t)>
void unpackCells(benchmark::State& state) {
  const EndOfARun& end = endOfARun();
  std::vector<int32_t> cells(static_cast<size_t>(kCells));
  for (auto _ : state) {
    kUnpack(end.states.data(), cells.data(), 0, kCells);
    benchmark::DoNotOptimize(cells.data());
  }
}

BENCHMARK(finishForest<detail::finishEntries>)
    ->Name("endPass/finishEntries")
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(finishForest<finishEntriesByBranch>)
    ->Name("endPass/finishEntriesByBranch")
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(unpackCells<detail::unpackStates>)
    ->Name("endPass/unpackStates")
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);
BENCHMARK(unpackCells<unpackStatesPlain>)
    ->Name("endPass/unpackStatesPlain")
    ->Unit(benchmark::kMillisecond)
    ->Apply(repeated);

}  // namespace
}  // namespace maze::bench
