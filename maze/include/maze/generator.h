// generateMaze: fills a cell grid with a maze whose first and last cells are joined.
#pragma once

#include <dset3a.h>

#include <algorithm>
#include <cstdint>

#include "maze/cpus.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/look_ahead.h"
#include "maze/detail/pipeline.h"
#include "maze/detail/run_plan.h"
#include "maze/draws.h"
#include "maze/generator_counts.h"
#include "maze/maze.h"

namespace maze {

// kMaxCells (maze/maze.h), the largest grid served.
static_assert(int64_t{10} * kMaxCells <= INT32_MAX && int64_t{10} * (kMaxCells + 1) > INT32_MAX,
              "kMaxCells is the largest N whose budget 10N fits in 32 bits");

// Opens randomly drawn cells of an all-wall grid until cell 0 and cell N-1 (N = rows x cols)
// are joined by open cells, tracking connectivity in the forest (parent, rank) over the N cells.
// A draw takes v = draws.next() and names cell (v mod (N-2)) + 1. Each opening may turn down, for
// its draws 1 .. 10N-1, a closed cell whose opening would complete an open 2 x 2 square; from
// draw 10N on it takes the first closed cell drawn. The opened cell is joined with union3 to each
// open neighbour: up, down, left, right.
//
// Needs rows >= 1, cols >= 1, N <= kMaxCells, row views set to the rows of cells (not read: the
// generator indexes cells directly), and N entries in cells, parent and rank; their contents are
// written first. A grid of two cells draws nothing:
// its two cells are joined with union3(0, 1). While it runs, the generator keeps the grid packed,
// two bits a cell, in the first N/16 words of cells, and the other words unwritten; on return
// every cell holds 0 (wall) or 1 (open), and cells 0 and N-1 are open and in one set. Gives what
// it did, counted; live, if given, gets the count of openings as it goes.
//
// On sources whose copies are snapshots (PeekingSource), large grids take openings ahead of
// their joins; with threads >= 2 they join them on a second thread, and with 4 or more the rest
// test draws ahead once most draws take nothing; where at least three of them fit beside the
// taker and the joiner on the CPUs (detail::planRun), they first decide the openings of windows
// of draws while many cells are acceptable (and on a grid of one row or one column join them
// too, to the end); the passes over the whole grid and forest, at the start and at the end, run
// on all of them. A grid of many rows takes no more than a thread for each 100000 cells
// (detail::kCellsAThread), and two at least. On a grid of up to 2^25 cells the deciders stop where
// the host of a virtual machine takes the CPUs' time (detail::kHostWatchedCells). The source is
// left exactly where the last opening left it. The maze, the forest, the draws and the counts are
// the same for any number of threads, and whichever of them cannot be started: a role whose threads
// need each other goes without them all, the passes do a missing thread's share on the calling
// one. Memory that cannot be had, on any thread, is thrown as std::bad_alloc once every thread has
// ended.
template <DrawSource Draws>
GenerationCounts generateMaze(int32_t rows, int32_t cols, int32_t** rowViews, int32_t* cells,
                              int32_t* parent, int32_t* rank, Draws& draws,
                              LiveCounts* live = nullptr, int threads = 1);

namespace detail {

// generateMaze with the path chosen by the caller (the tests take every path on every grid).
template <DrawSource Draws>
GenerationCounts generate(int32_t rows, int32_t cols, int32_t* cells, int32_t* parent,
                          int32_t* rank, Draws& draws, Path path, LiveCounts* live = nullptr,
                          PipelineShape shape = {}) {
  const int32_t cellCount = rows * cols;
  if (cellCount <= 2) {
    // Only the first and the last cell, both open from the start.
    for (int32_t k = 0; k < cellCount; ++k) {
      dset3a::makeset3(k, cellCount, parent, rank);
      cells[k] = 1;
    }
    if (cellCount == 2) dset3a::union3(0, 1, cellCount, parent, rank);
    return {};
  }
  std::atomic<int64_t>* const liveOpenings = live != nullptr ? &live->openings : nullptr;
  if constexpr (PeekingSource<Draws>) {
    if (path == Path::pipeline) {
      // Its grid's flags and summary, and the deciders' openings, are atomic: the deciders and
      // the scanners, where the shape has them, share it while it runs.
      Generator<Draws, true> core(rows, cols, cells, parent, rank, draws, liveOpenings, true,
                                  shape.scanners + 2);
      // Should the second thread not be had, the look-ahead does the work on this one.
      if (!Pipeline<decltype(core)>(core, shape).run()) LookAhead<decltype(core)>(core).run();
      return core.counts();
    }
    if (path == Path::lookAhead) {
      Generator<Draws> core(rows, cols, cells, parent, rank, draws, liveOpenings, true);
      LookAhead<decltype(core)>(core).run();
      return core.counts();
    }
  }
  Generator<Draws> core(rows, cols, cells, parent, rank, draws, liveOpenings);
  core.run();
  return core.counts();
}

}  // namespace detail

template <DrawSource Draws>
GenerationCounts generateMaze(int32_t rows, int32_t cols, [[maybe_unused]] int32_t** rowViews,
                              int32_t* cells, int32_t* parent, int32_t* rank, Draws& draws,
                              LiveCounts* live, int threads) {
  const detail::RunPlan plan = detail::planRun(rows, cols, threads, availableCpus());
  return detail::generate(rows, cols, cells, parent, rank, draws, plan.path, live, plan.shape);
}

}  // namespace maze
