// How many CPUs the process may run on, how many of them other work leaves free, and whether the
// host of a virtual machine lets them run.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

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

// The CPU time that the host of a virtual machine has taken from CPUs `cpus` so far, in clock
// ticks over all of them: the sum of the steal figures of their "cpuN" lines in /proc/stat's
// text, or nothing if one of them has no such line or figure.
std::optional<int64_t> stolenTicks(std::string_view procStat, const std::vector<int>& cpus);

// The CPUs that this process may run on, by number.
std::vector<int> allowedCpuList();

// Whether the host took more than a third of the time of `cpus` CPUs over `elapsed`, `stolen`
// clock ticks of ticksASecond a second; never on fewer than two ticks, which the rounding of the
// figures alone can show.
bool hostTakesTheCpus(int cpus, int64_t stolen, std::chrono::nanoseconds elapsed,
                      int64_t ticksASecond);

// Watches whether the host of a virtual machine takes the time of the CPUs that the process may
// run on, which threads that need them all at once (the deciders, whose every window waits for
// each task that one of them has begun) run on: takesTheCpus() reads /proc/stat once at least
// `every` has passed since its last read, and holds from the first read after which
// hostTakesTheCpus() of the steal since the oldest read it keeps did, the read kSpanLooks before
// or, where reads come further apart than `every` (on a thin grid beside a busy host, a window can
// take 150 ms), the first one, at least `span` ago. The steal comes and goes: in a run of 1 x
// 20000000 one 20 ms stretch found 30 % of 15 CPUs' time taken and the next ones 0 - 10 %, and the
// first 60 ms of a 3000 x 3000 run after a pause in the machine's work 40 - 50 %, then less and
// less; there, stopping the deciders three stretches in a row took 0.49 - 0.57 s, where runs that
// kept them took 0.25 - 0.56. Where the steal cannot be read, it never holds. One thread's.
class HostWatch {
 public:
  HostWatch(std::chrono::nanoseconds every, std::chrono::nanoseconds span);
  bool takesTheCpus();

  static constexpr int kSpanLooks = 10;

 private:
  struct Look {
    std::chrono::steady_clock::time_point at;
    int64_t stolen = 0;
  };
  static constexpr int kKept = kSpanLooks + 1;

  Look& look(int64_t k) { return looks_[static_cast<size_t>(k % kKept)]; }
  std::optional<int64_t> stolenSoFar() const;

  std::vector<int> cpus_;
  std::chrono::nanoseconds every_;
  std::chrono::nanoseconds span_;
  std::array<Look, kKept> looks_{};  // the last kKept, look k at look(k)
  int64_t lookCount_ = 0;
  bool blind_ = false;  // the steal cannot be read
  bool takes_ = false;
};

namespace detail {
// For the tests: where set, HostWatch reads the host's steal so far, over the CPUs that the
// process may run on, from it instead of /proc/stat. None in the program.
using StolenTicksHook = std::optional<int64_t> (*)();
inline StolenTicksHook stolenTicksHook = nullptr;
}  // namespace detail

}  // namespace maze
