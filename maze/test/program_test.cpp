#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "maze/draws.h"
#include "maze/program.h"
#include "memory_file.h"
#include "plain_model.h"
#include "process.h"

namespace maze::testing {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::string unread;  // what the program left of its input
};

Outcome runInProcess(
    std::string input, std::time_t (*now)() = [] { return std::time_t{1234}; }) {
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  if (input.empty()) in = std::fopen("/dev/null", "r");
  MemoryFile out;
  MemoryFile err;
  Outcome run{runProgram(in, out.get(), err.get(), now), out.text(), err.text(), {}};
  for (int ch = std::fgetc(in); ch != EOF; ch = std::fgetc(in))
    run.unread.push_back(static_cast<char>(ch));
  std::fclose(in);
  return run;
}

constexpr const char* kPrompts = "# rows? # cols? ";

TEST(Program, ServesSoundRepliesAsTyped) {
  const struct {
    const char* name;
    std::string input;
    std::string unread;
  } cases[] = {
      {"one per line", "3\n4\n", "\n"},
      {"both on one line", "3 4\n", "\n"},
      {"blank lines and white space first", "\n\n  \t3\n\n   4", ""},
      {"signs", "+3 +4", ""},
      {"leading zeros", "003 0004 ", " "},
      {"the rest is left unread", "3 4 five 6\n", " five 6\n"},
  };
  const Outcome reference = runInProcess("3 4");
  ASSERT_EQ(reference.status, 0);
  ASSERT_EQ(reference.out.rfind(std::string(kPrompts) + "\n+-+-+-+-+\n|", 0), 0u) << reference.out;
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const Outcome run = runInProcess(row.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.unread, row.unread);
  }
}

TEST(Program, RefusesRepliesItCannotServe) {
  const struct {
    std::string input;
    std::string out;
    std::string err;
  } cases[] = {
      {"", "# rows? ", "maze: invalid number of rows: end of input\n"},
      {" \n\t ", "# rows? ", "maze: invalid number of rows: end of input\n"},
      {"3\n", kPrompts, "maze: invalid number of cols: end of input\n"},
      {"abc 3", "# rows? ", "maze: invalid number of rows: 'abc'\n"},
      {"12abc 3", "# rows? ", "maze: invalid number of rows: '12abc'\n"},
      {"3 4.5", kPrompts, "maze: invalid number of cols: '4.5'\n"},
      {"+ 3", "# rows? ", "maze: invalid number of rows: '+'\n"},
      {"+-3 3", "# rows? ", "maze: invalid number of rows: '+-3'\n"},
      {"--3 3", "# rows? ", "maze: invalid number of rows: '--3'\n"},
      {"0x10 3", "# rows? ", "maze: invalid number of rows: '0x10'\n"},
      {"\x1b[2J 3", "# rows? ", "maze: invalid number of rows: '\\x1B[2J'\n"},
      {"0 3", "# rows? ", "maze: invalid number of rows: '0' (at least 1)\n"},
      {"3 -4", kPrompts, "maze: invalid number of cols: '-4' (at least 1)\n"},
      {"2147483648 1", "# rows? ",
       "maze: invalid number of rows: '2147483648' (at most 214748364)\n"},
      {"-2147483649 1", "# rows? ",
       "maze: invalid number of rows: '-2147483649' (at most 214748364)\n"},
      {"1 99999999999999999999", kPrompts,
       "maze: invalid number of cols: '99999999999999999999' (at most 214748364)\n"},
      {"214748365 1", kPrompts, "maze: too many cells: 214748365 x 1 (at most 214748364)\n"},
      {"14000 15340", kPrompts, "maze: too many cells: 14000 x 15340 (at most 214748364)\n"},
      {"65536 65536", kPrompts, "maze: too many cells: 65536 x 65536 (at most 214748364)\n"},
      {"2147483647 2147483647", kPrompts,
       "maze: too many cells: 2147483647 x 2147483647 (at most 214748364)\n"},
      {std::string(5000, '7'), "# rows? ",
       "maze: invalid number of rows: '" + std::string(64, '7') + "...' (at most 214748364)\n"},
      {std::string(5000, '7') + "x", "# rows? ",
       "maze: invalid number of rows: '" + std::string(64, '7') + "...'\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.input.substr(0, 30));
    const Outcome run = runInProcess(row.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
}

TEST(Program, TinyGridsAreServed) {
  const struct {
    std::string input;
    std::string maze;
  } cases[] = {
      {"1 1", "\n+-+\n| |\n+-+\n"},
      {"1 2", "\n+-+-+\n| | |\n+-+-+\n"},
      {"2 1", "\n+-+\n| |\n+-+\n| |\n+-+\n"},
      {"1 3", "\n+-+-+-+\n| | | |\n+-+-+-+\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.input);
    const Outcome run = runInProcess(row.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, kPrompts + row.maze);
  }
}

TEST(Program, TheSameSecondGivesTheSameMaze) {
  const auto second = [] { return std::time_t{1'800'000'000}; };
  const auto nextSecond = [] { return std::time_t{1'800'000'001}; };
  const Outcome first = runInProcess("30 40", second);
  const Outcome again = runInProcess("30 40", second);
  const Outcome later = runInProcess("30 40", nextSecond);
  EXPECT_EQ(first.out, again.out);
  EXPECT_NE(first.out, later.out);
}

TEST(Program, PrintsWhatThePlainProgramPrintsForTheSameSecond) {
  // The plain program: std::srand with the second, std::rand per draw, one draw at a time, and
  // the picture character by character.
  const std::time_t second = 1'800'000'007;
  const struct {
    int32_t rows;
    int32_t cols;
  } sizes[] = {{1, 1}, {1, 2}, {2, 2}, {7, 9}, {40, 40}, {25, 60}, {1, 300}};
  for (const auto size : sizes) {
    SCOPED_TRACE(std::to_string(size.rows) + " x " + std::to_string(size.cols));
    Maze plain(size.rows, size.cols);
    StdRandDraws draws(static_cast<unsigned>(second));
    plainGenerate(plain, draws);
    const Outcome run = runInProcess(std::to_string(size.rows) + " " + std::to_string(size.cols),
                                     [] { return std::time_t{1'800'000'007}; });
    EXPECT_EQ(run.out, kPrompts + plainPicture(plain));
  }
}

TEST(ProgramProcess, SucceedsQuietlyWhateverTheArguments) {
  const ProcessResult run = runMaze("4 6\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind(std::string(kPrompts) + "\n+-+-+-+-+-+-+\n", 0), 0u) << run.out;
  EXPECT_EQ(run.out.size(), std::strlen(kPrompts) + 1 + 9 * 14u);
  EXPECT_EQ(run.out.find("Press any key"), std::string::npos);
}

TEST(ProgramProcess, RefusalIsOneLineOnStderrWithStatusOne) {
  const ProcessResult run = runMaze("abc\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "# rows? ");
  EXPECT_EQ(run.err, "maze: invalid number of rows: 'abc'\n");
}

TEST(ProgramProcess, OutputThatCannotBeWrittenFails) {
  const struct {
    const char* name;
    Output output;
    const char* err;
  } cases[] = {
      {"closed", Output::closed, "maze: write error: Bad file descriptor\n"},
      {"full", Output::full, "maze: write error: No space left on device\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const ProcessResult run = runMaze("20 20\n", row.output);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, row.err);
  }
}

#if defined(__SANITIZE_ADDRESS__)
#define MAZE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MAZE_UNDER_ASAN 1
#endif
#endif

TEST(ProgramProcess, BlocksThatCannotBeAllocatedFail) {
#ifdef MAZE_UNDER_ASAN
  GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#else
  // 200 million cells need 800 MB a block; the process may have 512 MB in all.
  const ProcessResult run = runMaze("10000 20000\n", Output::pipe, rlim_t{512} << 20);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, kPrompts);
  EXPECT_EQ(run.err, "maze: out of memory for a maze of 10000 x 20000\n");
#endif
}

// At a terminal the program waits for one key after the maze, then restores the terminal.
TEST(ProgramProcess, PausesForOneKeyAtATerminal) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(MAZE_EXECUTABLE, "maze", static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string screen;
  const auto readUntil = [&](const std::string& text) {
    char buffer[4096];
    while (screen.find(text) == std::string::npos) {
      pollfd ready{terminal, POLLIN, 0};
      if (poll(&ready, 1, 10'000) <= 0) return false;
      const ssize_t got = read(terminal, buffer, sizeof buffer);
      if (got <= 0) return false;
      screen.append(buffer, static_cast<size_t>(got));
    }
    return true;
  };
  ASSERT_TRUE(readUntil("# rows? "));
  ASSERT_EQ(write(terminal, "2 3\n", 4), 4);
  ASSERT_TRUE(readUntil("Press any key to continue . . .")) << screen;
  termios during{};
  ASSERT_EQ(tcgetattr(terminal, &during), 0);
  EXPECT_EQ(during.c_lflag & ICANON, 0u) << "waits for a key, not a line";
  ASSERT_EQ(write(terminal, "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  termios after{};
  if (tcgetattr(terminal, &after) == 0) {
    EXPECT_NE(after.c_lflag & ICANON, 0u) << "terminal restored";
    EXPECT_NE(after.c_lflag & ECHO, 0u) << "terminal restored";
  }
  close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_NE(screen.find("+-+-+-+\r\n"), std::string::npos) << screen;
}

}  // namespace
}  // namespace maze::testing
