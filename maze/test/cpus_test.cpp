#include <gtest/gtest.h>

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

// On this machine, whatever its load: at least one thread, at most one a CPU allowed.
TEST(FittingThreads, StaysWithinTheAllowedCpus) {
  const int threads = fittingThreads();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, availableCpus());
}

}  // namespace
}  // namespace maze::testing
