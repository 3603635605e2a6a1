// How many CPUs the process may run on, and how many of them other work leaves free.
#pragma once

#include <optional>
#include <string_view>

namespace maze {

// The CPUs that this process may run on, at least 1: the most threads the program generates on.
int availableCpus();

// The threads that fit the machine as it is now, the number the program generates on unless
// --threads says otherwise: threadsThatFit(availableCpus(), the threads of other work that the
// kernel counts as runnable now).
int fittingThreads();

// Of `allowedCpus`, those that `othersRunning` runnable threads of other work leave free, but at
// least 2 where allowedCpus is 2 or more: the taker and the joiner, which sleep while they wait,
// make no run slower than one thread would on a machine with no CPU to spare, while threads that
// wait on each other at every window, with no CPU each, do.
int threadsThatFit(int allowedCpus, int othersRunning);

// The threads that the kernel counts as runnable, as the "procs_running N" line of /proc/stat's
// text says, or nothing if the text has no such line.
std::optional<int> runningThreads(std::string_view procStat);

}  // namespace maze
