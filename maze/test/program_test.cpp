/*
 * Drives the maze program from its questions to its picture in two ways. runInProcess calls
 * runProgram on streams in memory with a clock that the test chooses, so that replies, refusals
 * and the maze of a given second can be compared exactly. runMaze and AtATerminal start the
 * executable instead, for what needs a real process: broken pipes, a memory limit, signals and
 * terminal modes. A terminal test keeps to an order: check started(), wait for a question with
 * readUntil, type the reply, collect the status, and last look at the restored modes and the
 * unread input.
 */
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "maze/draws.h"
#include "maze/program.h"
#include "memory_file.h"
#include "plain_model.h"
#include "process.h"
#include "sanitizers.h"
#include "temp_folder.h"

namespace maze::testing {
namespace {

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::string unread;  // what the program left of its input
};

// The fixed default clock makes runs with equal sizes print equal mazes. The input is taken by
// value because fmemopen wants a writable buffer, which has to live until the stream is closed.
Outcome runInProcess(
    std::string input, std::time_t (*now)() = [] { return std::time_t{1234}; }) {
  // fmemopen may refuse a buffer of size 0, so an empty input becomes an empty temporary file.
  std::FILE* in = input.empty() ? std::tmpfile() : fmemopen(input.data(), input.size(), "r");
  MemoryFile out;
  MemoryFile err;
  // The braces evaluate their items from left to right, so the program has finished before text()
  // collects what it wrote. With parentheses the order would be open.
  Outcome run{runProgram(in, out.get(), err.get(), now), out.text(), err.text(), {}};
  // Draining the same FILE also finds characters that stdio has buffered but the program has not
  // taken, so unread starts exactly where the program stopped.
  for (int ch = std::fgetc(in); ch != EOF; ch = std::fgetc(in))
    run.unread.push_back(static_cast<char>(ch));
  std::fclose(in);
  return run;
}

// Both questions stand on one line because nothing echoes a reply into these streams. The line
// feed that follows them in a successful run is the first character of the picture.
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
      {"more leading zeros than any number has digits",
       std::string(5000, '0') + "3 +" + std::string(70000, '0') + "4", ""},
      {"the rest is left unread", "3 4 five 6\n", " five 6\n"},
  };
  const Outcome reference = runInProcess("3 4");
  ASSERT_EQ(reference.status, 0);
  // rfind with position 0 can match at the start only, so this is a test for a prefix. The
  // reference is checked here first because the rows below are compared with it alone.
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
  // The last rows about cells have two sizes that pass on their own and a product that does not:
  // 14000 x 15340 is 214760000, just over 214748364. 65536 x 65536 is 2 to the 32nd, which would
  // wrap to 0 in 32 bits and seem to fit. A quoted reply is cut after 64 characters, the sign
  // included, so a minus sign leaves room for 63 zeros.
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
      {"-2147483649 1", "# rows? ", "maze: invalid number of rows: '-2147483649' (at least 1)\n"},
      {"-" + std::string(5000, '0') + "3 1", "# rows? ",
       "maze: invalid number of rows: '-" + std::string(63, '0') + "...' (at least 1)\n"},
      {std::string(5000, '0') + " 1", "# rows? ",
       "maze: invalid number of rows: '" + std::string(64, '0') + "...' (at least 1)\n"},
      {"1 99999999999999999999", kPrompts,
       "maze: invalid number of cols: '99999999999999999999' (at most 214748364)\n"},
      {"214748365 1", "# rows? ",
       "maze: invalid number of rows: '214748365' (at most 214748364)\n"},
      {"1 214748365", kPrompts, "maze: invalid number of cols: '214748365' (at most 214748364)\n"},
      {"2 107374183", kPrompts, "maze: too many cells: 2 x 107374183 (at most 214748364)\n"},
      {"14000 15340", kPrompts, "maze: too many cells: 14000 x 15340 (at most 214748364)\n"},
      {"65536 65536", kPrompts, "maze: too many cells: 65536 x 65536 (at most 214748364)\n"},

      {std::string(5000, '7'), "# rows? ",
       "maze: invalid number of rows: '" + std::string(64, '7') + "...' (at most 214748364)\n"},
      // Past a few thousand characters a token is judged by what came so far.
      {std::string(5000, '7') + "x", "# rows? ",
       "maze: invalid number of rows: '" + std::string(64, '7') + "...' (at most 214748364)\n"},
      {"x" + std::string(5000, '7'), "# rows? ",
       "maze: invalid number of rows: 'x" + std::string(63, '7') + "...'\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.input.substr(0, 30));
    const Outcome run = runInProcess(row.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, row.out);
    EXPECT_EQ(run.err, row.err);
  }
}

TEST(Program, AnEndlessReplyIsRefusedWithoutReadingItAll) {
  // As from /dev/zero: bytes that are neither white space nor digits, far more than any number.
  const Outcome run = runInProcess(std::string(size_t{1} << 22, '\0'));
  EXPECT_EQ(run.status, 1);
  // The cut at 64 counts characters of the reply, not of the message: each zero byte is shown as
  // four characters, which makes 256 before the dots.
  std::string shown;
  for (int k = 0; k < 64; ++k) shown += "\\x00";
  EXPECT_EQ(run.err, "maze: invalid number of rows: '" + shown + "...'\n");
  EXPECT_GT(run.unread.size(), (size_t{1} << 22) - 10000) << "read no further than it must";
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
  // A lambda without captures converts to the plain function pointer that runInProcess takes; one
  // that captured the second would not compile there.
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
    // The clock has to give the same number as second above, which seeds the plain model. Change
    // one and the other must follow, or the two mazes come from different draws.
    const Outcome run = runInProcess(std::to_string(size.rows) + " " + std::to_string(size.cols),
                                     [] { return std::time_t{1'800'000'007}; });
    EXPECT_EQ(run.out, kPrompts + plainPicture(plain));
  }
}

TEST(ProgramProcess, TheDialogueSucceedsQuietlyInPipes) {
  const ProcessResult run = runMaze("4 6\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out.rfind(std::string(kPrompts) + "\n+-+-+-+-+-+-+\n", 0), 0u) << run.out;
  // A row of 6 cells takes 2 * 6 + 1 characters and a line feed, 14 in all; 4 rows take 2 * 4 + 1
  // = 9 lines. The 1 is the line feed before the picture.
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
      {"a file that can grow no more", Output::full, "maze: write error: File too large\n"},
      {"a pipe closed early, SIGPIPE ignored", Output::brokenPipe,
       "maze: write error: Broken pipe\n"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The picture has 2001 lines of 2002 bytes, about 4 MB. That is far more than a pipe holds by
    // default, so the program is still writing when the reader of the broken pipe has gone.
    const ProcessResult run = runMaze("1000 1000\n", row.output);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, row.err);
  }
}

TEST(ProgramProcess, BlocksThatCannotBeAllocatedFail) {
#ifdef MAZE_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  // 200 million cells need 800 MB a block; the process may have 512 MB in all.
  const ProcessResult run = runMaze("10000 20000\n", Output::pipe, rlim_t{512} << 20);
  EXPECT_EQ(run.status, 1);
  // 200 million cells are under the limit of 214748364, so the size itself is accepted: both
  // questions are asked, and the refusal comes from the allocation.
  EXPECT_EQ(run.out, kPrompts);
  EXPECT_EQ(run.err, "maze: out of memory for a maze of 10000 x 20000\n");
#endif
}

// The program at a terminal of the test's own, `maze args...` with all three standard streams on
// it, or standard input from a pipe that holds pipedInput.
class AtATerminal {
 public:
  // A failure on the way returns with child_ still -1. Callers must check started() before
  // anything else, as kill and waitpid take -1 to mean many processes, not none.
  explicit AtATerminal(const std::vector<std::string>& args = {},
                       const std::optional<std::string>& pipedInput = std::nullopt) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    // Taken before the fork, so these are the modes that the program finds and has to put back.
    tcgetattr(slave_, &before_);
    int input[2] = {-1, -1};
    if (pipedInput && pipe(input) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      // Only a session leader without a terminal can take one as its controlling terminal, so
      // setsid comes first. Without a controlling terminal, a typed Ctrl-C would send the program
      // no SIGINT.
      setsid();
      ioctl(slave_, TIOCSCTTY, 0);
      for (int fd = 0; fd < 3; ++fd) dup2(slave_, fd);
      // This must follow the loop, which puts the terminal on all three descriptors; here the pipe
      // replaces it on descriptor 0, while output and errors stay on the terminal.
      if (pipedInput) {
        dup2(input[0], 0);
        close(input[0]);
        close(input[1]);
      }
      close(master_);
      close(slave_);
      execMaze(args);
    }
    if (pipedInput) {
      close(input[0]);
      (void)!write(input[1], pipedInput->data(), pipedInput->size());
      // Closing the last writing end lets the program meet the end of its input after these bytes.
      close(input[1]);
    }
  }
  ~AtATerminal() {
    // A status_ of -1 means that the child has not been waited for. It is then killed and reaped,
    // so that a failed assertion leaves no program behind; once reaped, its process id may belong
    // to another process and must not be signalled.
    if (child_ > 0 && status_ == -1) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(master_);
    close(slave_);
  }

  bool started() const { return child_ > 0; }

  // Reads what the program shows until it has ended, and gives its status as waitpid tells it;
  // -1 when it is still running after ten seconds.
  int readToEnd() {
    char buffer[4096];
    // Only ticks without output count: 100 of them at 100 ms make the ten seconds, and output in
    // between costs none.
    for (int quietTicks = 0; quietTicks < 100;) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 100) > 0) {
        const ssize_t got = read(master_, buffer, sizeof buffer);
        if (got > 0) screen_.append(buffer, static_cast<size_t>(got));
        continue;
      }
      // The end of the program cannot be told from the terminal, which the test itself keeps open
      // through slave_, so waitpid is asked whenever a tick brings nothing. If status_ is already
      // set, the child was reaped earlier and is not waited for again.
      if (status_ != -1 || waitpid(child_, &status_, WNOHANG) == child_)
        return status_;  // ended, and all that it wrote has been read
      ++quietTicks;
    }
    return -1;
  }

  // Reads what the program shows until text has appeared; false after ten seconds without it.
  bool readUntil(const std::string& text) {
    char buffer[4096];
    // The whole screen_ is searched, so text that came along with earlier output is found without
    // waiting. For the same reason, waiting for text that has already been shown returns at once.
    // The ten seconds start again after each piece of output.
    while (screen_.find(text) == std::string::npos) {
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 10'000) <= 0) return false;
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return false;
      screen_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  // Bytes written to the master side go through the terminal's input handling as keys do:
  // depending on its modes at that moment they are echoed, gathered into lines, or turned into a
  // signal or an end of input. ASSERT_EQ leaves this method only, so the calling test goes on
  // after a failure.
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  void signal(int number) { kill(child_, number); }

  // Whether the program is still running after a moment.
  bool stillRunning() {
    usleep(300'000);
    // A result of 0 means that the child has not ended; status_ is then set back to -1, which the
    // destructor and readToEnd take as not yet reaped. If the child has ended, this call reaps it
    // and status_ keeps how.
    return waitpid(child_, &status_, WNOHANG) == 0 && (status_ = -1) == -1;
  }

  // Waits without a time limit and reads nothing, so screen() still ends where the last readUntil
  // stopped.
  int wait() {
    waitpid(child_, &status_, 0);
    return status_;
  }

  // Asks through slave_, which the test holds open, so the answer can still be had after the
  // program has ended.
  termios modesNow() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
  }
  const termios& modesBefore() const { return before_; }

  // What was typed and never read, once the program is gone.
  std::string unread() const {
    // In line mode a read would wait for a whole line. With ICANON off and VMIN and VTIME at 0 it
    // returns at once, with 0 when nothing is left. TCSANOW keeps the waiting input, which
    // TCSAFLUSH would throw away. The terminal stays in this mode, so compare modesNow() with
    // modesBefore() before calling this.
    termios raw = modesNow();
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
    std::string left;
    char buffer[256];
    for (ssize_t got; (got = read(slave_, buffer, sizeof buffer)) > 0;)
      left.append(buffer, static_cast<size_t>(got));
    return left;
  }

  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  // Kept open in the test until the destructor, so that the terminal, its modes and its unread
  // input outlive the program.
  int slave_ = -1;
  pid_t child_ = -1;
  // As waitpid gives it, to be read with WIFEXITED and the like; -1 until the child has been
  // reaped.
  int status_ = -1;
  termios before_{};
  std::string screen_;
};

TEST(ProgramProcess, PausesForOneKeyAtATerminalAndRestoresIt) {
  enum class Ends { exits, bySignal };
  const struct {
    const char* name;
    std::string keys;  // typed at the pause
    int signal;        // or sent at the pause
    Ends ends;
    int exitOrSignal;
  } cases[] = {
      {"a letter", "x", 0, Ends::exits, 0},
      {"an arrow key", "\x1b[A", 0, Ends::exits, 0},
      {"a function key", "\x1b[15~", 0, Ends::exits, 0},
      {"Ctrl-C", "\x03", 0, Ends::bySignal, SIGINT},
      {"SIGTERM", "", SIGTERM, Ends::bySignal, SIGTERM},
      {"SIGHUP", "", SIGHUP, Ends::bySignal, SIGHUP},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    AtATerminal terminal;
    ASSERT_TRUE(terminal.started());
    ASSERT_TRUE(terminal.readUntil("# rows? "));
    terminal.type("2 3\n");
    ASSERT_TRUE(terminal.readUntil("Press any key to continue . . .")) << terminal.screen();
    // Checked as soon as the text has arrived, so the program has to change the modes before it
    // writes the text, not after.
    EXPECT_EQ(terminal.modesNow().c_lflag & (ICANON | ECHO), 0u) << "waits for a key, unseen";
    if (row.signal != 0) terminal.signal(row.signal);
    terminal.type(row.keys);
    const int status = terminal.wait();
    // A signal has to end the program as a signal, after the terminal is restored: an ordinary
    // exit with some status would fail the second branch.
    if (row.ends == Ends::exits) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.exitOrSignal) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == row.exitOrSignal) << status;
    }
    EXPECT_EQ(terminal.modesNow().c_lflag, terminal.modesBefore().c_lflag) << "terminal restored";
    // An arrow key sends three bytes and the function key here five. A program that took the first
    // byte as the key would leave the rest for whatever reads the terminal next.
    EXPECT_EQ(terminal.unread(), "") << "the whole key was read";
    // The picture has a bare line feed; the terminal's output handling adds the carriage return.
    EXPECT_NE(terminal.screen().find("+-+-+-+\r\n"), std::string::npos) << terminal.screen();
  }
}

TEST(ProgramProcess, NothingIsWrittenOnTheLineOfAQuestion) {
  const TempFolder folder("maze-prompt");
  const std::string file = folder.path("maze.txt");
  const std::vector<std::string> toFile = {"-o", file};
  // The expected screens include the echo of what is typed. Typing "3 4" and Enter ends the first
  // question's line by echo, but the second question is answered without a key, so the program has
  // to end that line itself. Piped input echoes nothing, so both questions share one line.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> typed;  // one reply a question, typed once it shows
    std::optional<std::string> piped;
    std::string screen;  // all of it, or its start when the maze follows
    int status;
  } cases[] = {
      {"Ctrl-D at the first question",
       {},
       {"\x04"},
       {},
       "# rows? \r\nmaze: invalid number of rows: end of input\r\n",
       1},
      {"Ctrl-D at the second question",
       {},
       {"3\n", "\x04"},
       {},
       "# rows? 3\r\n# cols? \r\nmaze: invalid number of cols: end of input\r\n",
       1},
      {"Enter, then Ctrl-D",
       {},
       {"\n\x04"},
       {},
       "# rows? \r\nmaze: invalid number of rows: end of input\r\n",
       1},
      {"both sizes on one line, to a file",
       toFile,
       {"3 4\n"},
       {},
       "# rows? 3 4\r\n# cols? \r\n",
       0},
      {"both sizes on one line, the second refused",
       {},
       {"3 0\n"},
       {},
       "# rows? 3 0\r\n# cols? \r\nmaze: invalid number of cols: '0' (at least 1)\r\n",
       1},
      {"both sizes on one line, too many cells",
       toFile,
       {"20000 20000\n"},
       {},
       "# rows? 20000 20000\r\n# cols? \r\nmaze: too many cells: 20000 x 20000 (at most "
       "214748364)\r\n",
       1},
      {"one size a line, to a file", toFile, {"3\n", "4\n"}, {}, "# rows? 3\r\n# cols? 4\r\n", 0},
      {"a refused reply ends its own line",
       {},
       {"abc\n"},
       {},
       "# rows? abc\r\nmaze: invalid number of rows: 'abc'\r\n",
       1},
      {"both sizes on one line, the maze on the terminal",
       {"-s", "7"},
       {"2 3\n"},
       {},
       "# rows? 2 3\r\n# cols? \r\n+-+-+-+\r\n",
       0},
      {"from a pipe, to a file", toFile, {}, "3 4\n", "# rows? # cols? \r\n", 0},
      {"from a pipe, refused",
       {},
       {},
       "abc",
       "# rows? \r\nmaze: invalid number of rows: 'abc'\r\n",
       1},
      {"from a pipe, the maze on the terminal",
       {"-s", "7"},
       {},
       "2 3",
       "# rows? # cols? \r\n+-+-+-+\r\n",
       0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    AtATerminal terminal(row.args, row.piped);
    ASSERT_TRUE(terminal.started());
    const char* questions[] = {"# rows? ", "# cols? "};
    // Reply k waits for question k, so that its echo lands after the question and not before it.
    for (size_t k = 0; k < row.typed.size(); ++k) {
      ASSERT_TRUE(terminal.readUntil(questions[k])) << terminal.screen();
      terminal.type(row.typed[k]);
    }
    if (row.screen.find("+-+") != std::string::npos && !row.piped) {
      // The maze on the terminal is followed by the pause when the input is the terminal too.
      EXPECT_TRUE(terminal.readUntil("Press any key")) << terminal.screen();
      // Without this key the program would stay in its pause, and readToEnd would give up with -1.
      terminal.type("x");
    }
    const int status = terminal.readToEnd();
    // A -1 from readToEnd fails here too, since WIFEXITED is false for it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == row.status) << status;
    // The expected text stops after the top border, which is the same for any maze of that width;
    // the cells and the pause text after it are not compared.
    if (row.screen.find("+-+") != std::string::npos) {
      EXPECT_EQ(terminal.screen().substr(0, row.screen.size()), row.screen);
    } else {
      EXPECT_EQ(terminal.screen(), row.screen);
    }
  }
}

TEST(ProgramProcess, CtrlZAtThePauseIsNoKey) {
  AtATerminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.readUntil("# rows? "));
  terminal.type("2 3\n");
  ASSERT_TRUE(terminal.readUntil("Press any key to continue . . ."));
  terminal.type("\x1a");
  EXPECT_TRUE(terminal.stillRunning()) << "Ctrl-Z ended the pause";
  // Line mode here would mean that the program had put the terminal back on Ctrl-Z and not
  // returned to its pause.
  EXPECT_EQ(terminal.modesNow().c_lflag & ICANON, 0u) << "still waiting for a single key";
  terminal.type("x");
  const int status = terminal.wait();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(terminal.modesNow().c_lflag, terminal.modesBefore().c_lflag);
  EXPECT_EQ(terminal.unread(), "");
}

}  // namespace
}  // namespace maze::testing
