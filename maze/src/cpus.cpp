#include "maze/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace maze {

int availableCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) return CPU_COUNT(&cpus);
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

int threadsThatFit(int allowedCpus, int othersRunning) {
  const int free = allowedCpus - std::max(othersRunning, 0);
  return std::clamp(free, std::min(allowedCpus, 2), allowedCpus);
}

std::optional<int> runningThreads(std::string_view procStat) {
  constexpr std::string_view kKey = "procs_running ";
  for (size_t at = 0; at < procStat.size();) {
    const size_t end = std::min(procStat.find('\n', at), procStat.size());
    const std::string_view line = procStat.substr(at, end - at);
    if (line.starts_with(kKey)) {
      int running = 0;
      const char* const first = line.data() + kKey.size();
      const char* const last = line.data() + line.size();
      const auto [stop, error] = std::from_chars(first, last, running);
      if (error != std::errc{} || stop != last || running < 0) return std::nullopt;
      return running;
    }
    at = end + 1;
  }
  return std::nullopt;
}

int fittingThreads() {
  const int cpus = availableCpus();
  std::ifstream stat("/proc/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // This thread is one of those running; with no count to be had, every CPU is taken as free.
  const std::optional<int> running = runningThreads(text);
  return threadsThatFit(cpus, running ? *running - 1 : 0);
}

}  // namespace maze
