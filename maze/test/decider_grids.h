// Grids for the tests of the deciders' parts: a generator on a grid shared between threads, with
// some openings already taken, so that some of its cells are open and others no longer
// acceptable; two made alike are a grid and its copy.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "maze/blocks.h"
#include "maze/detail/generator_core.h"
#include "maze/glibc_random.h"

namespace maze::testing {

using SharedCore = detail::Generator<GlibcRandom, true>;

// A generator on a grid of rows x cols that has taken `openings` openings, from seed's draws.
struct DeciderGrid {
  DeciderGrid(int32_t rows, int32_t cols, uint32_t seed, int openings)
      : blocks(rows, cols),
        draws(seed),
        core(rows, cols, blocks.cells(), blocks.parent(), blocks.rank(), draws) {
    for (int k = 0; k < openings && core.grid().acceptableCount() > 0; ++k) core.takeOne();
  }
  MazeBlocks blocks;
  GlibcRandom draws;
  SharedCore core;
};

// Whether two grids have the same cells open and the same cells acceptable.
inline void expectSameGrid(const SharedCore& a, const SharedCore& b) {
  ASSERT_EQ(a.cellCount(), b.cellCount());
  EXPECT_EQ(a.grid().acceptableCount(), b.grid().acceptableCount());
  EXPECT_EQ(a.grid().closedCount(), b.grid().closedCount());
  for (int32_t k = 1; k < a.cellCount() - 1; ++k) {
    ASSERT_EQ(a.grid().isOpen(k), b.grid().isOpen(k)) << "cell " << k;
    ASSERT_EQ(a.grid().isAcceptable(k), b.grid().isAcceptable(k)) << "cell " << k;
  }
}

}  // namespace maze::testing
