#include "maze/detail/block_loops.h"

#include <algorithm>

#include "clones.h"

namespace maze::detail {

namespace {

// The loops themselves are internal, each built for AVX2 and for the baseline: clang builds a
// function declared before with the clones' attribute as AVX2 code alone, with no baseline
// version to fall back on where the CPU lacks it.

MAZE_WITH_AVX2_CLONE void unpackStatesLoop(const uint32_t* states, int32_t* cells, int32_t first,
                                           int32_t end) {
  for (int32_t k = first; k < end; k += 32) {
    const uint32_t word = states[k >> 5];
    const int32_t wordEnd = std::min(end, k + 32);
    for (int32_t j = k; j < wordEnd; ++j) cells[j] = static_cast<int32_t>((word >> (j - k)) & 1);
  }
}

// The parent by a select and, with AVX2, the rank by a masked store: the roots, as common as the
// walls, follow no pattern that a branch on each could be guessed by.
MAZE_WITH_AVX2_CLONE void finishEntriesLoop(int32_t* parent, int32_t* rank, int32_t first,
                                            int32_t end) {
  for (int32_t k = first; k < end; ++k) {
    const int32_t entry = parent[k];
    const bool root = entry < 0;
    if (root) rank[k] = ~entry;
    parent[k] = root ? k : entry;
  }
}

}  // namespace

void unpackStates(const uint32_t* states, int32_t* cells, int32_t first, int32_t end) {
  unpackStatesLoop(states, cells, first, end);
}

void finishEntries(int32_t* parent, int32_t* rank, int32_t first, int32_t end) {
  finishEntriesLoop(parent, rank, first, end);
}

}  // namespace maze::detail
