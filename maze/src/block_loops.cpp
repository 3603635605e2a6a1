#include "maze/detail/block_loops.h"

#include <algorithm>

#include "clones.h"

namespace maze::detail {

MAZE_WITH_AVX2_CLONE void unpackStates(const uint32_t* states, int32_t* cells, int32_t first,
                                       int32_t end) {
  for (int32_t k = first; k < end; k += 32) {
    const uint32_t word = states[k >> 5];
    const int32_t wordEnd = std::min(end, k + 32);
    for (int32_t j = k; j < wordEnd; ++j) cells[j] = static_cast<int32_t>((word >> (j - k)) & 1);
  }
}

// Without branches, which roots as common as the walls would miss half the time: a root's rank by
// a masked store, so that no other entry of `rank` is written.
MAZE_WITH_AVX2_CLONE void finishEntries(int32_t* __restrict parent, int32_t* __restrict rank,
                                        int32_t first, int32_t end) {
  for (int32_t k = first; k < end; ++k) {
    const int32_t entry = parent[k];
    const bool root = entry < 0;
    if (root) rank[k] = ~entry;
    parent[k] = root ? k : entry;
  }
}

}  // namespace maze::detail
