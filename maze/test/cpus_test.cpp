#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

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

TEST(StolenTicks, ReadsTheStealOfTheMachinesCpuLine) {
  const struct {
    const char* name;
    std::string_view text;
    std::optional<int64_t> stolen;
  } cases[] = {
      {"the machine's line, then a CPU's",
       "cpu  500693 0 41547 2067877 266 0 360 109022 0 0\ncpu0 1 2 3 4 5 6 7 8 9 10\n", 109022},
      {"no guest figures after it", "cpu  1 2 3 4 5 6 7 8", 8},
      {"nothing taken yet", "cpu  10 0 3 90 0 0 0 0 0 0\n", 0},
      {"too few figures", "cpu  1 2 3 4 5 6 7\nintr 5\n", std::nullopt},
      {"a CPU's line first", "cpu0 1 2 3 4 5 6 7 8\n", std::nullopt},
      {"not a number", "cpu  1 2 3 4 5 6 7 lots\n", std::nullopt},
      {"a figure run into text", "cpu  1 2 3 4 5 6 7 8x\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(stolenTicks(row.text), row.stolen);
  }
}

// More than a third of the threads' time, in ticks of 10 ms; never on one tick, which the count's
// rounding alone can show.
TEST(HostTakesTheCpus, WhereTheHostTookMoreThanAThirdOfTheirTime) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    int threads;
    int64_t stolen;
    milliseconds elapsed;
    bool takes;
  } cases[] = {
      {"nothing taken", 14, 0, milliseconds{20}, false},
      {"half of 15 threads' 20 ms", 15, 15, milliseconds{20}, true},
      {"just over a third", 15, 11, milliseconds{20}, true},
      {"a third", 15, 10, milliseconds{20}, false},
      {"one tick in a short stretch", 15, 1, milliseconds{1}, false},
      {"two ticks in a short stretch", 15, 2, milliseconds{1}, true},
      {"one thread, half its time", 1, 10, milliseconds{200}, true},
      {"no threads", 0, 10, milliseconds{200}, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(hostTakesTheCpus(row.threads, row.stolen, row.elapsed, 100), row.takes);
  }
}

// A host whose steal the test sets, look by look.
int64_t scriptedSteal = 0;
std::optional<int64_t> scriptedHost() { return scriptedSteal; }

// The steal over the last ten looks: a host that takes nothing for thirty looks, then much at
// once; and one that takes much at the third look, judged once ten looks are had. 1000 ticks is far
// more than 4 threads could have had in the microseconds between looks.
TEST(HostWatch, HoldsOnceTheLastTenLooksFindTheCpusTaken) {
  detail::stolenTicksHook = scriptedHost;
  for (const int takenAt : {31, 3}) {
    SCOPED_TRACE(takenAt);
    scriptedSteal = 0;
    HostWatch watch(4, std::chrono::nanoseconds{0});
    for (int look = 1; look <= 35; ++look) {
      SCOPED_TRACE(look);
      if (look == takenAt) scriptedSteal += 1000;
      EXPECT_EQ(watch.takesTheCpus(), look >= std::max(takenAt, HostWatch::kSpanLooks));
    }
  }
  detail::stolenTicksHook = nullptr;
}

// On this machine, whatever its load: at least one thread, at most one a CPU allowed.
TEST(FittingThreads, StaysWithinTheAllowedCpus) {
  const int threads = fittingThreads();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, availableCpus());
}

}  // namespace
}  // namespace maze::testing
