// Runs the maze executable as a process, with its standard streams under the test's control.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "file_size_limit.h"

namespace maze::testing {

// In a child process: becomes `maze args...`, or exits with status 127 if the program cannot be
// run.
[[noreturn]] inline void execMaze(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>("maze")};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(MAZE_EXECUTABLE, argv.data());
  _exit(127);
}

// Where the program's standard output goes: a pipe that the test reads, a closed descriptor, a
// file that can grow no more, as on a full disk (a file of the test's own, removed as soon as it
// is opened, under a file size limit of 0: see file_size_limit.h), or a pipe whose reader stops
// after the first 100 bytes, as `maze | head -c 100` does, with SIGPIPE ignored.
enum class Output { pipe, closed, full, brokenPipe };

struct ProcessResult {
  int status = -1;  // exit status, or -1 if the process did not exit normally
  std::string out;
  std::string err;
};

inline ProcessResult runMaze(const std::string& input, Output output = Output::pipe,
                             rlim_t addressSpaceLimit = 0,
                             const std::vector<std::string>& args = {}) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) return {};
  int fullFile = -1;
  if (output == Output::full) {
    char name[] = "/tmp/maze-full-XXXXXX";
    fullFile = mkstemp(name);
    if (fullFile < 0) return {};
    unlink(name);
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(in[0], 0);
    dup2(err[1], 2);
    if (output == Output::pipe || output == Output::brokenPipe) dup2(out[1], 1);
    if (output == Output::closed) close(1);
    if (output == Output::full) {
      dup2(fullFile, 1);
      limitFileSize(0);
    }
    if (output == Output::brokenPipe) signal(SIGPIPE, SIG_IGN);
    for (const int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (addressSpaceLimit != 0) {
      const rlimit limit{addressSpaceLimit, addressSpaceLimit};
      setrlimit(RLIMIT_AS, &limit);
    }
    execMaze(args);
  }
  if (fullFile >= 0) close(fullFile);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);  // the program may stop reading before all input is written
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);

  ProcessResult result;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int openCount = 2;
  while (openCount > 0 && poll(fds, 2, -1) > 0) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) sinks[i]->append(buffer, static_cast<size_t>(got));
      if (got <= 0 || (i == 0 && output == Output::brokenPipe && result.out.size() >= 100)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --openCount;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace maze::testing

namespace maze::testing {

// A variable of the environment to set for a run, or to unset (no value).
struct EnvironmentSetting {
  std::string name;
  std::optional<std::string> value;
};

// Runs `maze args...` with the environment changed as given and its standard output and error
// on a terminal of the test's own (as written: no line feed turned into CR LF) or else on a
// pipe; gives the status and what the terminal or the pipe received.
inline ProcessResult runWithEnvironment(const std::vector<std::string>& args,
                                        const std::vector<EnvironmentSetting>& environment,
                                        bool onTerminal) {
  int reader = -1;
  int pipeEnds[2] = {-1, -1};
  pid_t child = -1;
  if (onTerminal) {
    child = forkpty(&reader, nullptr, nullptr, nullptr);
  } else if (pipe(pipeEnds) == 0) {
    child = fork();
    reader = pipeEnds[0];
  }
  if (child < 0) return {};
  if (child == 0) {
    if (onTerminal) {
      termios modes{};
      tcgetattr(1, &modes);
      modes.c_oflag &= ~static_cast<tcflag_t>(OPOST);
      tcsetattr(1, TCSANOW, &modes);
    } else {
      dup2(pipeEnds[1], 1);
      dup2(pipeEnds[1], 2);
      close(pipeEnds[0]);
      close(pipeEnds[1]);
    }
    for (const auto& [name, value] : environment) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    execMaze(args);
  }
  if (!onTerminal) close(pipeEnds[1]);
  ProcessResult result;
  char buffer[65536];
  // A terminal's reader gets EIO, not end of file, once the program has closed it.
  for (pollfd ready{reader, POLLIN, 0}; poll(&ready, 1, 60'000) > 0;) {
    const ssize_t got = read(reader, buffer, sizeof buffer);
    if (got <= 0) break;
    result.out.append(buffer, static_cast<size_t>(got));
  }
  close(reader);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace maze::testing
