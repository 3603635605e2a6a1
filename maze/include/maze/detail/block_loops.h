// The loops of the passes over whole blocks of cells that vectorize. On x86-64 with glibc the
// library builds each for AVX2 as well as for the baseline, the one to run picked when the
// program loads (maze/src/clones.h).
#pragma once

#include <cstdint>

namespace maze::detail {

// Cells first .. end-1 of `cells` from bits of `states` (bit j of word m is cell 32m + j), each 0
// or 1; first a multiple of 32. Each word is read before any of its 32 cells is written, so
// `cells` may lie over `states` as long as no cell written lies over a word that the same call
// reads later.
void unpackStates(const uint32_t* states, int32_t* cells, int32_t first, int32_t end);

// Entries first .. end-1 of a working forest finished: each root's entry, ~rank, gets its own
// index in `parent` and its rank in `rank`. Every other parent entry of the range is written
// back as it was, and no other rank entry is written; `parent` and `rank` are separate blocks.
void finishEntries(int32_t* parent, int32_t* rank, int32_t first, int32_t end);

}  // namespace maze::detail
