// An opening: a cell that the generator has taken, with what the joins need to know of it.
#pragma once

#include <cstdint>

#include "maze/detail/uninitialized_vector.h"

namespace maze::detail {

// A taken cell and its open neighbours when it was taken.
struct Opening {
  int32_t index;
  uint8_t neighbours;  // pattern of open neighbours (Neighbour bits), those off the grid clear
  bool stuck;          // began with no acceptable cell, so jumped over its draws 1 .. 10N-1
  bool forced;         // took a cell that completes a square, past its budget
};

// An opening taken, and the count of draws made once it was: where the draws are set back to
// when the openings after it are undone.
struct Taken {
  Opening opening;
  uint64_t drawsAfter;
};

// Room for openings taken, in order: written by whichever thread gathers them.
using TakenList = UninitializedVector<Taken>;

}  // namespace maze::detail
