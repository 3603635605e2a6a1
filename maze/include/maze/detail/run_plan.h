// The plan of a run: which path a grid takes, on how many threads in which roles, and the counts
// of acceptable cells at which its phases change, all from the grid, the threads and the CPUs.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "maze/detail/packed_grid.h"

namespace maze::detail {

// Grids up to this many cells stay in cache: taking openings ahead would only cost time.
inline constexpr int32_t kCachedCells = 1 << 17;

enum class Path {
  plain,      // one opening at a time, taken and joined
  lookAhead,  // openings taken ahead of their joins, on the taker
  pipeline,   // openings taken on the taker and joined on a second thread, the joiner
};

// The sizes of the pipeline, each a power of two, batch below ringSize. The tests take small
// ones, so that the ring fills and wraps on small grids too.
struct PipelineShape {
  uint64_t ringSize = uint64_t{1} << 14;   // openings in flight
  uint64_t batch = 64;                     // openings handed over at a time
  uint64_t snapshotEvery = 1024;           // openings between two snapshots of the draws
  int scanners = 0;                        // threads that test draws ahead; none below 2
  uint32_t scanChunk = uint32_t{1} << 16;  // values a scanner lists at a time; a multiple of 32
  // Threads that decide openings while many cells are acceptable; none below 2 (planRun plans
  // none below kFewestDeciders).
  int deciders = 0;
  // Values a window holds for each decider but a sparse one; a multiple of 32. They are read in
  // up to four segments, each by whichever decider claims it (ParallelOpenings). The deciders end
  // each window's step together, so a decider that the system holds back in a step keeps the
  // others waiting; windows twice as long meet half as many such waits. `maze -s 7 -o /dev/null
  // R C`, builds of 4096, 8192, 16384 and 32768 by turns: beside a scratch program whose real-time
  // threads took each CPU for about 4 ms at random, 30 % of its time, 8192 took 3000 x 3000 in 0.66
  // s against 0.69 for 4096, 1 x 20000000 in 1.74 against 2.33, 8000 x 8000 in 7.9 against 9.9; on
  // a quiet host 3000 x 3000 0.157 against 0.154, 14000 x 15000 3.77 against 4.08, 1 x
  // 214748364 7.19 against 7.85. Longer windows gained more beside the scratch program (32768:
  // 0.44, 1.36 and 6.3 s) but took 3000 x 3000 in 0.225 s against 0.194 on a quiet host
  // (docs/performance.md, "Windows of 8192 values a decider").
  uint32_t deciderLength = 8192;
  // How often the taker looks whether the host of a virtual machine takes the deciders' CPUs
  // (HostWatch, cpus.h); once it does, the deciders stop at the next window, and the taker, the
  // joiner and the scanners make the rest. Zero: never (the tests' shapes, whose counts say which
  // machinery ran; planRun's without deciders or on grids of more than kHostWatchedCells cells).
  std::chrono::nanoseconds hostLookEvery{0};
};

// A thin grid: one row or one column, whose sets are runs of consecutive cells.
inline bool isThin(int32_t rows, int32_t cols) { return rows == 1 || cols == 1; }

// The thresholds, in acceptable cells of a grid of N cells (rows x cols), each "at most":
// - the deciders stop at decidersEndAcceptableCells (N/64) on a grid of many rows, where the
//   joiner then keeps up with the taker; on a grid of one row or one column they go on to the
//   end (0);
inline int32_t decidersEndAcceptableCells(int32_t rows, int32_t cols) {
  return isThin(rows, cols) ? 0 : rows * cols / 64;
}
// - the deciders' windows are sparse from sparseWindowAcceptableCells (N/8) on: most values name
//   a cell that is not acceptable;
inline int32_t sparseWindowAcceptableCells(int32_t cellCount) { return cellCount / 8; }
// - the taker fetches the grid words of its draws ahead (GridPrefetch) while more than
//   drawFetchAcceptableCells (N/8) are acceptable: most draws then open the cell they name;
inline int32_t drawFetchAcceptableCells(int32_t cellCount) { return cellCount / 8; }
// - the taker's openings take their draws from the scanners' lists, or fetch each run's grid
//   words before testing them, from scanAcceptableCells (N/32) on: most draws take nothing;
inline int32_t scanAcceptableCells(int32_t cellCount) { return cellCount / 32; }
// - the taker tests a draw against the grid's summary first from fewAcceptableCells on (one cell
//   in 8 summary groups): most groups then hold no acceptable cell.
inline int32_t fewAcceptableCells(int32_t cellCount) { return cellCount >> (kGroupShift + 3); }

// Grids of more cells than this, and more than one row, have the taker fetch the flags of the rows
// above and below its draws' cells too (GridPrefetch): on 14000 x 15000 that saves about half a
// second, on 3000 x 3000 to 8000 x 8000 nothing.
inline constexpr int32_t kRowFlagsCells = int32_t{1} << 27;
inline bool fetchesRowFlags(int32_t rows, int32_t cols) {
  return rows > 1 && int64_t{rows} * cols > kRowFlagsCells;
}

struct RunPlan {
  Path path = Path::plain;
  PipelineShape shape;
};

// The plan of a grid of rows x cols on up to `threads` threads (on a grid of many rows, no more
// than kCellsAThread allows, below), `cpus` the CPUs the process may run on. Large grids take
// openings ahead of their joins; with 2 threads or more they join them on the joiner; from 4 on,
// the threads beyond the taker and the joiner test draws ahead for the scanned openings (scanners,
// once N/32 or fewer cells are acceptable), and as many of them as the CPUs allow, if at least
// three, decide openings while many cells are acceptable (deciders), each reading windows of 8192
// values a thread. The deciders wait for each other at every window, so no more of them than the
// CPUs run at once: 1022 deciders on 8 CPUs took 1 x 20000000 from 0.9 s to 27 s. On a grid of one
// row or one column the joiner sleeps until their last window, so there is one more of them: 1 x
// 214748364 took 8.3 - 8.9 s against 9.3 - 9.6. Two deciders do less than the taker alone with the
// scanners: `maze --threads=4 -s 7 -o /dev/null 3000 3000` took 0.52 - 0.65 s with them (median
// 0.57), 0.34 - 0.54 (0.48) without, as `--threads=2` did (0.49); with five threads, three
// deciders took 0.37 - 0.45 s against 0.46 - 0.54 without (ten runs of each, interleaved).
inline constexpr int kFewestDeciders = 3;
// On a grid of many rows and at most this many cells, the deciders leave a CPU to spare beside
// the taker and the joiner: their windows' steps are short there, and with every CPU the run's,
// whatever else wakes on the machine takes one from a decider while the others wait for it at
// the window's end. `maze -s 7 --stats -o /dev/null R C` (`generation microseconds`, the
// builds interleaved, 15 CPUs), with the CPU to spare against without: 3000 x 3000 177.5 ms
// against 187.3 (16 ABBA rounds, faster in 11), 4000 x 4000 325.8 against 327.1, 5000 x 5000
// 512.3 against 520.4 (8 rounds); but 8000 x 8000 and 14000 x 15000, whose deciders work longer
// a window, 2.87 and 4.66 s against 2.78 and 4.53 (3 rounds), so they keep every CPU, as thin
// grids do (1 x 20000000: a median 0.598 s with every CPU against 0.647 with three fewer
// threads).
inline constexpr int64_t kSpareCpuCells = int64_t{1} << 25;
// On a grid of many rows, a thread for each kCellsAThread cells at most, and two at least: with
// fewer cells a thread, its start and its meetings with the others at every window cost more
// than the work it takes on saves. `maze --threads=N -s S --stats -o /dev/null R C`,
// `generation microseconds`, N = 2, 4, 6, 8, 10 and 15 by turns, the sum over seeds 1, 2 and 3
// of the medians of 3, 15 CPUs: 400 x 400 took 37, 41, 45, 50, 47 and 78 ms; 600 x 600 79, 70,
// 68, 64, 67 and 82; 800 x 800 127, 104, 96, 83, 88 and 105; 1000 x 1000 241, 225, 153, 138, 128
// and 151; 1200 x 1200 289, 289, 213, 192, 190 and 180; 1500 x 1500 384, 370, 258, 225, 199 and
// 211. A grid of one row or one column keeps every thread: its deciders pay off on fewer cells,
// and 1 x 400000 took 0.05 s (whole runs, medians of 9) on the three threads that one thread
// for each 131072 cells would have given it, against 0.02 on the default's fourteen.
inline constexpr int64_t kCellsAThread = 100000;
// The program's runs look every 20 ms whether the host of a virtual machine takes the deciders'
// CPUs (PipelineShape::hostLookEvery): a look reads /proc/stat, some tens of microseconds of the
// taker's time while the deciders decide a window. Beside a host that took half of the
// machine's CPU time, 3000 x 3000 took 1.17 s on 15 threads and 0.44 s on two (`maze
// --threads=T -s 7 -o /dev/null 3000 3000`, T = 15, 10, 6, 4 and 2 by turns, medians of 5: 1.17,
// 1.59, 1.27, 0.45 and 0.44 s, the host taking 52, 47 and 36 % of the time of 15, 10 and 6
// threads, and 6 and 7 % of 4 and 2); where it took 7 to 14 %, the default generated in 0.20 -
// 0.32 s, ahead of two threads.
inline constexpr std::chrono::nanoseconds kHostLookEvery = std::chrono::milliseconds{20};
// The host is watched on grids of at most this many cells, of one row as of many: beside a host
// that took much of the CPUs' time, 1 x 20000000 took 10.4 - 12.7 s with its deciders and 2.7 -
// 3.2 s on two threads (`/usr/bin/time maze [--threads=2] -s 7 -o /dev/null 1 20000000`, by
// turns), and 4.7 - 5.1 s with the watch. Up to 2^25 cells only: once stopped, the deciders
// stay stopped, and a spell of the host's steal may end soon after: the rest of the run is then on
// two threads, which on a larger grid is seconds (8000 x 8000: 10.8 s on two threads, 2.6 - 3.5 s
// with the deciders while the host is quiet). Beside a busy host the watch helped 8000 x 8000
// (`/usr/bin/time maze -s 7 -o /dev/null 8000 8000`, by turns: 9.08 and 4.05 s against 11.92 and
// 9.83 without it), but runs of the largest grids swing from 4 to 25 s with the host's spells
// whether they watch it or not (`bench/whole_runs.sh -n 5 -m idle -v default,default@OLD
// 14000x15000`), too few and too wide to show that stopping pays there: they keep their deciders.
inline constexpr int64_t kHostWatchedCells = int64_t{1} << 25;

inline RunPlan planRun(int32_t rows, int32_t cols, int threads, int cpus) {
  RunPlan plan;
  const int64_t cellCount = int64_t{rows} * cols;
  if (cellCount <= kCachedCells) return plan;
  const bool thin = isThin(rows, cols);
  if (!thin) {
    threads = static_cast<int>(
        std::min<int64_t>(threads, std::max<int64_t>(2, cellCount / kCellsAThread)));
  }
  plan.path = threads >= 2 ? Path::pipeline : Path::lookAhead;
  plan.shape.scanners = threads > 2 ? threads - 2 : 0;
  const int beside = thin ? 1 : 2;  // the taker, and the joiner unless it sleeps
  const int spare = !thin && cellCount <= kSpareCpuCells ? 1 : 0;
  const int deciders =
      plan.shape.scanners >= 2 ? std::max(std::min(cpus - beside - spare, threads - beside), 0) : 0;
  plan.shape.deciders = deciders >= kFewestDeciders ? deciders : 0;
  if (plan.shape.deciders > 0 && cellCount <= kHostWatchedCells)
    plan.shape.hostLookEvery = kHostLookEvery;
  return plan;
}

}  // namespace maze::detail
