#include "maze/pause.h"

#ifdef _WIN32
#include <cstdlib>

namespace maze {

void pauseForKey(std::FILE* in, std::FILE* out) {
  (void)in;
  (void)out;
  std::system("pause");
}

}  // namespace maze

#else
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

namespace maze {

namespace {

// How long the rest of a key's bytes may take to follow its first.
constexpr int kKeyTailMilliseconds = 30;

// The signals that end or stop the wait and that the program would take by default; one that
// its parent set to be ignored stays ignored.
sigset_t endingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP}) {
    struct sigaction action {};
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler == SIG_DFL)
      sigaddset(&signals, number);
  }
  return signals;
}

// Reads what the key sent: its first bytes, then whatever follows within a moment.
void readKey(int fd) {
  char bytes[64];
  while (read(fd, bytes, sizeof bytes) < 0 && errno == EINTR) {
  }
  pollfd more{fd, POLLIN, 0};
  while (poll(&more, 1, kKeyTailMilliseconds) > 0 && (more.revents & POLLIN) != 0) {
    if (read(fd, bytes, sizeof bytes) <= 0) break;
  }
}

// Takes the signal as if it had never been caught: with its default action, once unblocked.
void takeByDefault(int number) {
  sigset_t just;
  sigemptyset(&just);
  sigaddset(&just, number);
  signal(number, SIG_DFL);
  raise(number);
  pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
}

}  // namespace

void pauseForKey(std::FILE* in, std::FILE* out) {
  const int inFd = fileno(in);
  const int outFd = fileno(out);
  if (inFd < 0 || outFd < 0 || !isatty(inFd) || !isatty(outFd)) return;
  termios saved{};
  if (tcgetattr(inFd, &saved) != 0) return;
  termios oneKey = saved;
  oneKey.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  oneKey.c_cc[VMIN] = 1;
  oneKey.c_cc[VTIME] = 0;

  // The signals wait, blocked, to be read from a descriptor beside the terminal, so that the
  // terminal is restored before any of them acts.
  const sigset_t signals = endingSignals();
  sigset_t previous;
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);

  // The terminal takes single keys before the prompt shows, so no key pressed at the prompt
  // waits for a newline.
  if (tcsetattr(inFd, TCSANOW, &oneKey) == 0) {
    std::fputs("Press any key to continue . . .", out);
    std::fflush(out);
    for (;;) {
      pollfd ready[2] = {{signalFd, POLLIN, 0}, {inFd, POLLIN, 0}};
      if (poll(signalFd >= 0 ? ready : ready + 1, signalFd >= 0 ? 2 : 1, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (signalFd >= 0 && (ready[0].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (read(signalFd, &info, sizeof info) != sizeof info) continue;
        const auto number = static_cast<int>(info.ssi_signo);
        tcsetattr(inFd, TCSANOW, &saved);
        if (number != SIGTSTP) {
          std::fputc('\n', out);
          std::fflush(out);
          takeByDefault(number);  // does not return
          break;
        }
        // Stopped as a job; when continued, the wait goes on.
        takeByDefault(SIGTSTP);
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        tcsetattr(inFd, TCSANOW, &oneKey);
        continue;
      }
      if ((ready[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        readKey(inFd);
        break;
      }
    }
  }
  tcsetattr(inFd, TCSANOW, &saved);
  if (signalFd >= 0) close(signalFd);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  std::fputc('\n', out);
}

}  // namespace maze
#endif
