// The program under the system's limits, as a user meets them: a limit on the user's processes,
// so that only some threads can be had, and an address space that runs out part way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "process.h"
#include "sanitizers.h"
#include "temp_folder.h"

namespace {

using maze::testing::execMaze;
using maze::testing::readFile;
using maze::testing::TempFolder;

// The user that a root test runs the program as, so that a limit on processes holds for it.
constexpr uid_t kNobody = 65534;

// A run that has not ended by then is ended, and fails the test: it waited forever.
constexpr unsigned kLongestRunSeconds = 120;

// What the child is limited in, and to how much.
struct Limit {
  int resource;  // RLIMIT_NPROC or RLIMIT_AS; kNoLimit for none
  rlim_t value;
};
constexpr int kNoLimit = -1;

struct Child {
  int status = -1;  // the exit status; -1 if the child was killed (after kLongestRunSeconds)
  int signal = 0;   // the signal that ended it, if one did
  std::string out;
  std::string err;
};

// Runs `maze args...` under the limit, its standard output and error into files of folder. A
// limit on processes holds for a user other than root: a root test runs the program as nobody
// (who may then write only to the files opened for it here). Status 126: the limit or the user
// could not be set; 127: the program could not be run.
[[maybe_unused]] Child runLimited(const TempFolder& folder, const std::vector<std::string>& args,
                                  Limit limit) {
  const std::string outPath = folder.path("stdout");
  const std::string errPath = folder.path("stderr");
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0 || err < 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(out, 1);
    dup2(err, 2);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    if (limit.resource == RLIMIT_NPROC && geteuid() == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(126);
    }
    const rlimit value{limit.value, limit.value};
    if (limit.resource != kNoLimit && setrlimit(limit.resource, &value) != 0) _exit(126);
    alarm(kLongestRunSeconds);
    execMaze(args);
  }
  close(out);
  close(err);
  int status = 0;
  waitpid(child, &status, 0);
  Child run;
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  run.out = readFile(outPath);
  run.err = readFile(errPath);
  std::filesystem::remove(outPath);
  std::filesystem::remove(errPath);
  return run;
}

// The maze of these arguments, made with no limit.
[[maybe_unused]] std::string unlimitedMaze(const TempFolder& folder,
                                           const std::vector<std::string>& args) {
  const Child run = runLimited(folder, args, {kNoLimit, 0});
  EXPECT_EQ(run.status, 0);
  return run.out;
}

TEST(UnderLimits, OnlySomeThreadsMakeTheSameMaze) {
#ifdef MAZE_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers start threads of their own and need more address space";
#else
  const TempFolder folder("maze-limits");
  const std::vector<std::string> args = {"-s", "1", "--threads=15", "2000", "2000"};
  const std::string maze = unlimitedMaze(folder, args);
  // A limit of n processes leaves the program n - 1 threads beside its own, as long as the user
  // runs nothing else (fewer otherwise); 100 MB of address space leave a few dozen stacks.
  const struct {
    const char* name;
    Limit limit;
  } rows[] = {
      {"100000 KiB", {RLIMIT_AS, 100000 << 10}}, {"one process", {RLIMIT_NPROC, 1}},
      {"four processes", {RLIMIT_NPROC, 4}},     {"six processes", {RLIMIT_NPROC, 6}},
      {"eight processes", {RLIMIT_NPROC, 8}},
  };
  for (const auto& [name, limit] : rows) {
    SCOPED_TRACE(name);
    std::vector<std::string> threads = args;
    if (limit.resource == RLIMIT_AS) threads[2] = "--threads=64";
    const Child run = runLimited(folder, threads, limit);
    if (limit.resource == RLIMIT_NPROC && (run.status == 126 || run.status == 127))
      GTEST_SKIP() << "the program cannot be run as user " << kNobody << " here";
    EXPECT_EQ(run.signal, 0) << "ended by a signal (SIGALRM: no end after " << kLongestRunSeconds
                             << " s)";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(run.out == maze) << "a different maze";
  }
#endif
}

TEST(UnderLimits, AddressSpaceThatRunsOutIsOneLineAndLeavesTheOutputFile) {
#ifdef MAZE_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers need more address space than the limits leave";
#else
  // The blocks of 3000 x 3000 take 108 MB; what the threads need beside them is what runs out
  // first, the more so the more threads the machine gives the program. Either the maze is made
  // with the threads that could be had, or the run fails as the blocks would: one line, status
  // 1, the file as it was and nothing beside it.
  const TempFolder folder("maze-limits");
  const std::string target = folder.path("maze.txt");
  const std::vector<std::string> args = {"-s", "1", "-o", target, "3000", "3000"};
  ASSERT_EQ(unlimitedMaze(folder, args), "");
  const std::string maze = readFile(target);
  int failures = 0;
  for (const rlim_t kib : {100000u, 200000u, 300000u, 400000u, 600000u}) {
    SCOPED_TRACE(std::to_string(kib) + " KiB");
    std::ofstream(target) << "old\n";
    const Child run = runLimited(folder, args, {RLIMIT_AS, kib << 10});
    EXPECT_EQ(run.signal, 0) << "ended by a signal (SIGALRM: no end after " << kLongestRunSeconds
                             << " s)";
    EXPECT_EQ(run.out, "");
    if (run.status == 0) {
      EXPECT_EQ(run.err, "");
      EXPECT_TRUE(readFile(target) == maze) << "a different maze";
    } else {
      ++failures;
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.err, "maze: out of memory for a maze of 3000 x 3000\n");
      EXPECT_EQ(readFile(target), "old\n");
    }
    EXPECT_EQ(folder.listing(), std::vector<std::string>{"maze.txt"});
  }
  EXPECT_GT(failures, 0) << "the first limit leaves no room for the blocks";
#endif
}

}  // namespace
