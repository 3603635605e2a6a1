// generateMaze: fills a cell grid with a maze whose first and last cells are joined.
#pragma once

#include <dset3a.h>

#include <cstdint>

#include "maze/draws.h"

namespace maze {

// Opens randomly drawn cells of an all-wall grid until cell 0 and cell N-1 (N = rows x cols)
// are joined by open cells, tracking connectivity in the forest (parent, rank) over the N cells.
// A draw takes v = draws.next() and names cell (v mod (N-2)) + 1. Each opening may turn down, for
// its draws 1 .. 10N-1, a closed cell whose opening would complete an open 2 x 2 square; from
// draw 10N on it takes the first closed cell drawn. The opened cell is joined with union3 to each
// open neighbour: up, down, left, right.
//
// Needs rows >= 1, cols >= 1, N <= 214748364 (so that 10N fits in 32 bits), row views set to the
// rows of cells, and N entries in cells, parent and rank; their contents are written first. A grid
// of two cells draws nothing: its two cells are joined with union3(0, 1). While it runs, the
// generator keeps the grid packed, two bits a cell, in the first N/16 words of cells, and the
// other words unwritten; on return every cell holds 0 (wall) or 1 (open), and cells 0 and N-1
// are open and in one set.
//
// On sources whose copies are snapshots (PeekingSource), large grids take openings ahead of
// their joins; the source is left exactly where the last opening left it.
template <DrawSource Draws>
void generateMaze(int32_t rows, int32_t cols, int32_t** rowViews, int32_t* cells, int32_t* parent,
                  int32_t* rank, Draws& draws);

}  // namespace maze

#include "maze/detail/generator_impl.h"
