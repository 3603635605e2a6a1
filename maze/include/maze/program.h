// One run of the maze program: the dialogue, the blocks of the grid, the maze and its printout.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace maze {

// Asks "# rows? " and "# cols? " on out, reads the two sizes from in, seeds the draws with
// now() taken after both reads, generates one maze and prints it on out, then pauses when in
// and out are both terminals. Returns the exit status: 0, or 1 after a one-line message on err
// for a reply that cannot be served, a block that cannot be allocated or output that cannot be
// written.
int runProgram(std::FILE* in, std::FILE* out, std::FILE* err, std::time_t (*now)());

}  // namespace maze
