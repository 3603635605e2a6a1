// What the library's functions share: the checks of their arguments, and one maze made in
// blocks of the program's own kind.
#pragma once

#include <cstdint>

#include "maze/blocks.h"
#include "maze/cpus.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/maze.h"

namespace maze::detail {

// Throws std::invalid_argument unless rows >= 1, cols >= 1 and rows x cols <= kMaxCells.
void checkSize(int32_t rows, int32_t cols);

// The threads to work on for the caller's count: 0 is one a CPU, and never more than the CPUs.
// Throws std::invalid_argument for a count below 0.
int threadsFor(int threads);

// Generates the maze of seed in blocks (allocated) on up to threads threads, and writes its
// cells, 0 or 1, into out[0 .. rows x cols - 1].
void generateInto(const MazeBlocks& blocks, uint32_t seed, int threads, uint8_t* out);

}  // namespace maze::detail
