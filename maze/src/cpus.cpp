#include "maze/cpus.h"

#include <sched.h>
#include <unistd.h>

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

namespace {

std::string procStatText() {
  std::ifstream stat("/proc/stat");
  return {std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
}

std::optional<int64_t> stolenSoFar() {
  if (detail::stolenTicksHook != nullptr) return detail::stolenTicksHook();
  // The first line is all that is read.
  std::ifstream stat("/proc/stat");
  std::string line;
  if (!std::getline(stat, line)) return std::nullopt;
  return stolenTicks(line);
}

}  // namespace

std::optional<int64_t> stolenTicks(std::string_view procStat) {
  // cpu  user nice system idle iowait irq softirq steal [guest guest_nice]
  constexpr std::string_view kKey = "cpu ";
  constexpr int kStealField = 8;
  if (!procStat.starts_with(kKey)) return std::nullopt;
  const std::string_view line = procStat.substr(0, std::min(procStat.find('\n'), procStat.size()));
  const char* at = line.data() + kKey.size();
  const char* const last = line.data() + line.size();
  int64_t value = 0;
  for (int field = 0; field < kStealField; ++field) {
    while (at != last && *at == ' ') ++at;
    const auto [stop, error] = std::from_chars(at, last, value);
    if (error != std::errc{} || (stop != last && *stop != ' ') || value < 0) return std::nullopt;
    at = stop;
  }
  return value;
}

bool hostTakesTheCpus(int threads, int64_t stolen, std::chrono::nanoseconds elapsed,
                      int64_t ticksASecond) {
  if (stolen < 2 || threads < 1 || ticksASecond <= 0) return false;
  const double couldHave = static_cast<double>(threads) *
                           std::chrono::duration<double>(elapsed).count() *
                           static_cast<double>(ticksASecond);
  return 3.0 * static_cast<double>(stolen) > couldHave;
}

HostWatch::HostWatch(int threads, std::chrono::nanoseconds every)
    : threads_(threads), every_(every) {
  const std::optional<int64_t> stolen = stolenSoFar();
  if (!stolen) {
    blind_ = true;
    return;
  }
  look(0) = {std::chrono::steady_clock::now(), *stolen};
  lookCount_ = 1;
}

bool HostWatch::takesTheCpus() {
  if (takes_ || blind_) return takes_;
  const auto now = std::chrono::steady_clock::now();
  if (now - look(lookCount_ - 1).at < every_) return false;
  const std::optional<int64_t> stolen = stolenSoFar();
  if (!stolen) {
    blind_ = true;
    return false;
  }
  look(lookCount_) = {now, *stolen};
  ++lookCount_;
  if (lookCount_ < kKept) return false;
  // The oldest look kept, kSpanLooks before this one.
  const Look& first = look(lookCount_);
  takes_ = hostTakesTheCpus(threads_, *stolen - first.stolen, now - first.at, sysconf(_SC_CLK_TCK));
  return takes_;
}

int fittingThreads() {
  const int cpus = availableCpus();
  const std::string text = procStatText();
  // This thread is one of those running; with no count to be had, every CPU is taken as free.
  const std::optional<int> running = runningThreads(text);
  return threadsThatFit(cpus, running ? *running - 1 : 0);
}

}  // namespace maze
