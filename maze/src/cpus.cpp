/*
 * Works out how many threads to run and whether the host is withholding CPU time, from the
 * thread's affinity mask and the text of /proc/stat. The parsers take that text as an argument and
 * give nullopt when it lacks what they need. fittingThreads() subtracts the other running threads
 * from the allowed CPUs, while HostWatch compares steal counts taken over time and keeps its first
 * positive verdict.
 */
#include "maze/cpus.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace maze {

int availableCpus() {
  const std::vector<int> allowed = allowedCpuList();
  if (!allowed.empty()) return static_cast<int>(allowed.size());
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

// At least two threads, or one on a single CPU, however busy the machine: of 8 CPUs, 3 others
// leave 5 and 8 others still leave 2.
int threadsThatFit(int allowedCpus, int othersRunning) {
  const int free = allowedCpus - std::max(othersRunning, 0);
  return std::clamp(free, std::min(allowedCpus, 2), allowedCpus);
}

std::optional<int> runningThreads(std::string_view procStat) {
  constexpr std::string_view kKey = "procs_running ";
  for (size_t at = 0; at < procStat.size();) {
    // A last line without a newline gives npos, which min() turns into the end of the text.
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

// A file that cannot be opened reads as empty text, for which both parsers give nullopt.
std::string procStatText() {
  std::ifstream stat("/proc/stat");
  return {std::istreambuf_iterator<char>(stat), std::istreambuf_iterator<char>()};
}

}  // namespace

std::optional<int64_t> stolenTicks(std::string_view procStat, const std::vector<int>& cpus) {
  // cpuN user nice system idle iowait irq softirq steal [guest guest_nice]
  constexpr std::string_view kKey = "cpu";
  constexpr int kStealField = 8;
  int64_t stolen = 0;
  size_t found = 0;
  for (size_t at = 0; at < procStat.size();) {
    const size_t end = std::min(procStat.find('\n', at), procStat.size());
    const std::string_view line = procStat.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    const char* next = line.data() + kKey.size();
    const char* const last = line.data() + line.size();
    int cpu = 0;
    const auto [afterCpu, cpuError] = std::from_chars(next, last, cpu);
    if (cpuError != std::errc{} || afterCpu == last || *afterCpu != ' ') continue;  // "cpu  ..."
    if (std::find(cpus.begin(), cpus.end(), cpu) == cpus.end()) continue;
    next = afterCpu;
    int64_t value = 0;
    // Each pass overwrites value, so the eighth number is what remains.
    for (int field = 0; field < kStealField; ++field) {
      while (next != last && *next == ' ') ++next;
      const auto [stop, error] = std::from_chars(next, last, value);
      if (error != std::errc{} || (stop != last && *stop != ' ') || value < 0) return std::nullopt;
      next = stop;
    }
    stolen += value;
    ++found;
  }
  // A listed CPU without a line would make the sum too low, so no partial sum is given.
  if (found != cpus.size() || cpus.empty()) return std::nullopt;
  return stolen;
}

std::vector<int> allowedCpuList() {
  std::vector<int> list;
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  // On failure the list stays empty, and availableCpus() falls back on the hardware's count.
  if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return list;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &cpus)) list.push_back(cpu);
  }
  return list;
}

bool hostTakesTheCpus(int cpus, int64_t stolen, std::chrono::nanoseconds elapsed,
                      int64_t ticksASecond) {
  if (stolen < 2 || cpus < 1 || ticksASecond <= 0) return false;
  const double couldHave = static_cast<double>(cpus) *
                           std::chrono::duration<double>(elapsed).count() *
                           static_cast<double>(ticksASecond);
  // True above a third of the ticks: 4 CPUs over 1 s at 100 ticks a second could have 400, so 134
  // stolen ticks suffice and 133 do not.
  return 3.0 * static_cast<double>(stolen) > couldHave;
}

HostWatch::HostWatch(std::chrono::nanoseconds every, std::chrono::nanoseconds span)
    : cpus_(allowedCpuList()), every_(every), span_(span) {
  const std::optional<int64_t> stolen = stolenSoFar();
  if (!stolen) {
    blind_ = true;
    return;
  }
  look(0) = {std::chrono::steady_clock::now(), *stolen};
  lookCount_ = 1;
}

std::optional<int64_t> HostWatch::stolenSoFar() const {
  if (detail::stolenTicksHook != nullptr) return detail::stolenTicksHook();
  return stolenTicks(procStatText(), cpus_);
}

// Reads the counts at most once per every_; a failed read ends the watching for good, with the
// answer false.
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
  // The oldest look kept: kSpanLooks stretches before this one once that many are kept.
  const Look& first = look(lookCount_ < kKept ? 0 : lookCount_);
  // Until kKept looks are held, a verdict needs span_ to have passed since the first one. Only
  // differences count, so ticks stolen before the watch began don't matter.
  if (lookCount_ < kKept && now - first.at < span_) return false;
  takes_ = hostTakesTheCpus(static_cast<int>(cpus_.size()), *stolen - first.stolen, now - first.at,
                            sysconf(_SC_CLK_TCK));
  return takes_;
}

int fittingThreads() {
  const int cpus = availableCpus();
  const std::string text = procStatText();
  // This thread is one of those running; with no count to be had, every CPU is taken as free.
  const std::optional<int> running = runningThreads(text);
  // A count of 0 would give -1 here, which threadsThatFit() raises to 0.
  return threadsThatFit(cpus, running ? *running - 1 : 0);
}

}  // namespace maze
