#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "maze/cpus.h"

namespace maze::testing {
namespace {

// The free CPUs, but never fewer than the two threads of the pipeline nor more than allowed.
TEST(ThreadsThatFit, LeavesOtherWorkItsCpus) {
  const struct {
    const char* name;
    int allowed;
    int others;
    int threads;
  } cases[] = {
      {"idle machine", 15, 0, 15},        {"a few busy", 15, 3, 12},
      {"all but two busy", 15, 13, 2},    {"more busy than CPUs", 15, 40, 2},
      {"all but three busy", 15, 12, 3},  {"one CPU allowed", 1, 0, 1},
      {"one CPU allowed, busy", 1, 5, 1}, {"two CPUs, one busy", 2, 1, 2},
      {"a count below zero", 8, -3, 8},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(threadsThatFit(row.allowed, row.others), row.threads);
  }
}

TEST(RunningThreads, ReadsTheProcsRunningLine) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<int> running;
  } cases[] = {
      {"among other lines", "cpu  1 2 3\ncpu0 1 2 3\nctxt 99\nprocs_running 7\nprocs_blocked 0\n",
       7},
      {"last line, no newline", "intr 5\nprocs_running 12", 12},
      {"first line", "procs_running 1\nprocs_blocked 2\n", 1},
      {"missing", "cpu  1 2 3\nprocs_blocked 4\n", std::nullopt},
      {"empty", "", std::nullopt},
      {"not a number", "procs_running many\n", std::nullopt},
      {"trailing text", "procs_running 3x\n", std::nullopt},
      {"a longer key", "procs_running_max 3\n", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(runningThreads(row.text), row.running);
  }
}

TEST(StolenTicks, AddsTheStealOfTheCpusLines) {
  constexpr std::string_view kStat =
      "cpu  500 0 40 2000 2 0 3 109 0 0\n"
      "cpu0 100 0 10 500 1 0 1 7 0 0\n"
      "cpu1 100 0 10 500 1 0 1 30 0 0\n"
      "cpu3 100 0 10 500 0 0 1 72\n"
      "intr 5 6 7\n";
  const struct {
    const char* name;
    std::string_view text;
    std::vector<int> cpus;
    std::optional<int64_t> stolen;
  } cases[] = {
      {"every CPU of the text", kStat, {0, 1, 3}, 109},
      {"some of them, in any order", kStat, {3, 0}, 79},
      {"one, with no guest figures", kStat, {3}, 72},
      {"a CPU with no line", kStat, {0, 2}, std::nullopt},
      {"no CPU", kStat, {}, std::nullopt},
      {"too few figures", "cpu0 1 2 3 4 5 6 7\n", {0}, std::nullopt},
      {"not a number", "cpu0 1 2 3 4 5 6 7 lots\n", {0}, std::nullopt},
      {"a figure run into text", "cpu0 1 2 3 4 5 6 7 8x\n", {0}, std::nullopt},
      {"the machine's line alone", "cpu  1 2 3 4 5 6 7 8\n", {0}, std::nullopt},
      {"empty", "", {0}, std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(stolenTicks(row.text, row.cpus), row.stolen);
  }
}

// This process may run on some CPU, and on no CPU twice.
TEST(AllowedCpuList, ListsTheCpusOfTheAffinityMask) {
  const std::vector<int> cpus = allowedCpuList();
  EXPECT_EQ(static_cast<int>(cpus.size()), availableCpus());
  EXPECT_TRUE(std::is_sorted(cpus.begin(), cpus.end()));
  EXPECT_EQ(std::adjacent_find(cpus.begin(), cpus.end()), cpus.end());
}

// More than a third of the CPUs' time, in ticks of 10 ms; never on one tick, which the figures'
// rounding alone can show.
TEST(HostTakesTheCpus, WhereTheHostTookMoreThanAThirdOfTheirTime) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    int cpus;
    int64_t stolen;
    milliseconds elapsed;
    bool takes;
  } cases[] = {
      {"nothing taken", 14, 0, milliseconds{20}, false},
      {"half of 15 CPUs' 20 ms", 15, 15, milliseconds{20}, true},
      {"just over a third", 15, 11, milliseconds{20}, true},
      {"a third", 15, 10, milliseconds{20}, false},
      {"one tick in a short stretch", 15, 1, milliseconds{1}, false},
      {"two ticks in a short stretch", 15, 2, milliseconds{1}, true},
      {"one CPU, half its time", 1, 10, milliseconds{200}, true},
      {"no CPUs", 0, 10, milliseconds{200}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hostTakesTheCpus(row.cpus, row.stolen, row.elapsed, 100), row.takes);
  }
}

// A host whose steal the test sets, look by look; nothing where it is below zero.
int64_t scriptedSteal = 0;
std::optional<int64_t> scriptedHost() {
  return scriptedSteal >= 0 ? std::optional<int64_t>(scriptedSteal) : std::nullopt;
}
struct ScriptedHost {
  ScriptedHost() {
    scriptedSteal = 0;
    detail::stolenTicksHook = scriptedHost;
  }
  ~ScriptedHost() { detail::stolenTicksHook = nullptr; }
  ScriptedHost(const ScriptedHost&) = delete;
  ScriptedHost& operator=(const ScriptedHost&) = delete;
};

// The steal over the last ten stretches between looks: a host that takes nothing for thirty
// looks, then much at once; one that takes much at the first look, which only a span of all ten
// stretches holds; and one at the third. 1000 ticks is far more than the CPUs could have had in
// the microseconds between looks.
TEST(HostWatch, HoldsOnceTheLastTenStretchesFindTheCpusTaken) {
  const ScriptedHost host;
  for (const int takenAt : {31, 1, 3}) {
    SCOPED_TRACE(takenAt);
    scriptedSteal = 0;
    HostWatch watch(std::chrono::nanoseconds{0}, std::chrono::hours{1});
    for (int look = 1; look <= 35; ++look) {
      SCOPED_TRACE(look);
      if (look == takenAt) scriptedSteal += 1000;
      EXPECT_EQ(watch.takesTheCpus(), look >= std::max(takenAt, HostWatch::kSpanLooks));
    }
  }
}

// A steal that cannot be read, from the start or later, never holds.
TEST(HostWatch, NeverHoldsWhereTheStealCannotBeRead) {
  const ScriptedHost host;
  scriptedSteal = -1;
  HostWatch blindFromTheStart(std::chrono::nanoseconds{0}, std::chrono::hours{1});
  scriptedSteal = 0;
  HostWatch blindLater(std::chrono::nanoseconds{0}, std::chrono::hours{1});
  for (int look = 1; look <= 20; ++look) {
    SCOPED_TRACE(look);
    scriptedSteal = look == 5 ? -1 : 1000 * look;
    EXPECT_FALSE(blindFromTheStart.takesTheCpus());
    EXPECT_EQ(blindLater.takesTheCpus(), false);
  }
}

// On this machine, whatever its load: at least one thread, at most one a CPU allowed.
TEST(FittingThreads, StaysWithinTheAllowedCpus) {
  const int threads = fittingThreads();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, availableCpus());
}

}  // namespace
}  // namespace maze::testing
