// One run of the maze program: the sizes, the blocks of the grid, the maze and its picture.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>

#include "maze/options.h"

namespace maze {

// The dialogue: asks "# rows? " and "# cols? " on out, reads the two sizes from in, seeds the
// draws with now() taken after both reads, generates one maze and prints it on out, then pauses
// when in and out are both terminals. Returns the exit status: 0, or 1 after a one-line message
// on err for a reply that cannot be served, a block that cannot be allocated or output that
// cannot be written.
int runProgram(std::FILE* in, std::FILE* out, std::FILE* err, std::time_t (*now)());

// The command line, maze [OPTION]... [ROWS COLS] (see --help). With no option and no operand it
// is the dialogue above; with ROWS COLS it asks nothing, prints the picture alone and does not
// pause. A usage error is two lines on err and status 1.
int runProgram(int argc, char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err,
               std::time_t (*now)());

}  // namespace maze
