// The pause after the maze: a wait for one key, as the system's "pause" command waits.
#pragma once

#include <cstdio>

namespace maze {

// When in and out are both terminals, shows "Press any key to continue . . ." on out and waits
// for one key: a key that sends several bytes (an arrow, a function key) is read whole, and
// nothing of it is left for the shell. Ctrl-C, a hang-up or a termination request end the
// program by that signal, as they would at the prompts; Ctrl-Z stops it as a job and the wait
// goes on when it continues. Every way out gives the terminal back as it was. Elsewhere it does
// nothing.
void pauseForKey(std::FILE* in, std::FILE* out);

}  // namespace maze
