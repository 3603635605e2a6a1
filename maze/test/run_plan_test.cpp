/*
 * Checks, from tables of grid sizes, thread counts and CPU counts, how a run is laid out before it
 * starts. Each row goes through planRun, and the returned plan is compared with the path, the role
 * counts or the host-watching interval expected. Rows come in near pairs on either side of a
 * limit, so a shifted threshold fails by name.
 */
#include "maze/detail/run_plan.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace maze::testing {
namespace {

using detail::Path;

TEST(RunPlan, ChoosesThePathAndTheRoles) {
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    int threads;
    int cpus;
    Path path;
    // On the pipeline path, the threads kept for the grid less two: 15 give 13, and 1000 x 1000
    // keeps ten, which gives 8.
    int scanners;
    // The smaller of threads kept and CPUs, less two, or less one on a thin grid. Otherwise one
    // more is spared when the threads reach the CPUs and the grid has at most 2^25 cells: 3000 x
    // 3000 with 40 threads and 8 CPUs gives 8 - 2 - 1 = 5. A result below three is expected as 0.
    int deciders;
  } cases[] = {
      {"cached grid, many threads", 362, 362, 15, 15, Path::plain, 0, 0},
      {"just past the cache, one thread", 1, detail::kCachedCells + 1, 1, 15, Path::lookAhead, 0,
       0},
      {"two threads", 3000, 3000, 2, 15, Path::pipeline, 0, 0},
      {"three threads: one scanner is none", 3000, 3000, 3, 15, Path::pipeline, 1, 0},
      {"four threads: two deciders are none", 3000, 3000, 4, 15, Path::pipeline, 2, 0},
      {"five threads", 3000, 3000, 5, 15, Path::pipeline, 3, 3},
      {"thin, four threads", 1, 20000000, 4, 15, Path::pipeline, 2, 3},
      {"CPUs for two deciders only", 3000, 3000, 15, 4, Path::pipeline, 13, 0},
      {"thin, CPUs for two deciders only", 1, 20000000, 15, 3, Path::pipeline, 13, 0},
      {"every CPU but one to spare", 3000, 3000, 15, 15, Path::pipeline, 13, 12},
      {"the largest grid with a CPU to spare", 8192, 4096, 15, 15, Path::pipeline, 13, 12},
      {"a larger grid: every CPU", 8192, 4097, 15, 15, Path::pipeline, 13, 13},
      {"fewer threads than CPUs: none spared", 3000, 3000, 9, 15, Path::pipeline, 7, 7},
      {"thin grid: one more decider", 1, 20000000, 15, 15, Path::pipeline, 13, 14},
      {"one column, likewise", 20000000, 1, 15, 15, Path::pipeline, 13, 14},
      {"more threads than CPUs: deciders as the CPUs", 8000, 8000, 40, 8, Path::pipeline, 38, 6},
      {"likewise, a CPU to spare", 3000, 3000, 40, 8, Path::pipeline, 38, 5},
      {"thin, more threads than CPUs", 1, 20000000, 40, 8, Path::pipeline, 38, 7},
      // On a grid of many rows, a thread for each kCellsAThread (100000) cells at most, and two
      // at least; a thin grid keeps them all.
      {"400 x 400: two threads for its cells", 400, 400, 15, 15, Path::pipeline, 0, 0},
      {"just past the cache, many threads: two", 2, detail::kCachedCells / 2 + 1, 15, 15,
       Path::pipeline, 0, 0},
      {"1000 x 1000: ten threads for its cells", 1000, 1000, 15, 15, Path::pipeline, 8, 8},
      {"1 x 800000 keeps every thread", 1, 800000, 15, 15, Path::pipeline, 13, 14},
      {"2048 x 1024: twenty, more than the CPUs", 2048, 1024, 40, 15, Path::pipeline, 18, 12},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const detail::RunPlan plan = detail::planRun(row.rows, row.cols, row.threads, row.cpus);
    EXPECT_EQ(plan.path, row.path);
    EXPECT_EQ(plan.shape.scanners, row.scanners);
    EXPECT_EQ(plan.shape.deciders, row.deciders);
  }
}

// The host is watched on runs with deciders, on grids of up to 2^25 cells.
TEST(RunPlan, WatchesTheHostWithDecidersOnGridsUpTo2To25Cells) {
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    int threads;
    // 8192 x 4096 is exactly 2^25 cells and still watched; one more column ends it, though that
    // run keeps its deciders.
    bool watched;
  } cases[] = {
      {"3000 x 3000", 3000, 3000, 15, true}, {"thin", 1, 20000000, 15, true},
      {"2^25 cells", 8192, 4096, 15, true},  {"more than 2^25 cells", 8192, 4097, 15, false},
      {"no deciders", 3000, 3000, 4, false}, {"one thread", 3000, 3000, 1, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const detail::RunPlan plan = detail::planRun(row.rows, row.cols, row.threads, 15);
    // An interval of zero means the host is not watched.
    EXPECT_EQ(plan.shape.hostLookEvery,
              row.watched ? detail::kHostLookEvery : std::chrono::nanoseconds{0});
  }
}

}  // namespace
}  // namespace maze::testing
