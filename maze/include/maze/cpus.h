// How many CPUs the process may run on.
#pragma once

namespace maze {

// The CPUs that this process may run on, at least 1: the number of threads the program
// generates on, unless --threads asks for fewer.
int availableCpus();

}  // namespace maze
