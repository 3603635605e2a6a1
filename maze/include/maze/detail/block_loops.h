// The loops of the passes over whole blocks of cells that vectorize: built for AVX2 as well as
// for the baseline in the library, the one to run picked when the program loads.
#pragma once

#include <cstdint>

namespace maze::detail {

// Cells first .. end-1 of `cells` from bits of `states` (bit j of word m is cell 32m + j), each 0
// or 1; first a multiple of 32. `cells` may lie over `states`: each word is read before any of its
// 32 cells is written, so no cell written may lie over a word that is read later.
void unpackStates(const uint32_t* states, int32_t* cells, int32_t first, int32_t end);

// Entries first .. end-1 of a working forest finished: each root's entry, ~rank, gets its own
// index in `parent` and its rank in `rank`; the other entries stay as they are, in both blocks.
void finishEntries(int32_t* parent, int32_t* rank, int32_t first, int32_t end);

}  // namespace maze::detail
