#include "maze/progress.h"

#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace maze {

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);
// The width taken when the terminal does not tell its own.
constexpr int kDefaultColumns = 80;
constexpr int kSignals[] = {SIGINT, SIGTERM};

// What the signal handler needs to erase the line, published by the progress thread as it draws
// and erases: the descriptor, whether the terminal is dumb, and the columns shown (0: none).
// Lock-free atomics, which a handler may read.
std::atomic<int> gShownFd{-1};
std::atomic<bool> gShownDumb{false};
std::atomic<int> gShownColumns{0};
// The handler and the progress thread's drawing, kept apart: the thread marks that it draws and
// then looks whether the handler has begun; the handler marks that it has begun and then waits
// (a while at most) for a drawing under way to end. So no line is drawn after the handler's
// erase. The progress thread blocks the two signals, so the handler never waits on itself.
std::atomic<bool> gInterrupted{false};
std::atomic<bool> gDrawing{false};
constexpr int kHandlerLooks = 1 << 22;

// Writes all of bytes, with write(2) alone, so that a signal handler may call it too.
void writeAll(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    const ssize_t done = write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    bytes += done;
    size -= static_cast<size_t>(done);
  }
}

// Erases a line of the given columns: a carriage return and "erase to the end of the line", or
// on a dumb terminal as many blanks and a carriage return. Async-signal-safe.
void eraseLine(int fd, bool dumb, int columns) {
  if (!dumb) {
    writeAll(fd, "\r\x1b[K", 4);
    return;
  }
  static constexpr char kBlanks[] =
      "                                                                ";
  writeAll(fd, "\r", 1);
  for (int left = columns; left > 0;) {
    const int now = std::min(left, static_cast<int>(sizeof kBlanks - 1));
    writeAll(fd, kBlanks, static_cast<size_t>(now));
    left -= now;
  }
  writeAll(fd, "\r", 1);
}

// SIGINT and SIGTERM while the line may be shown: erase it, then take the signal's default
// action (the handler is reset on entry, and the signal raised again is taken on return).
void eraseAndEnd(int number) {
  const int savedErrno = errno;
  gInterrupted.store(true);
  for (int look = 0; look < kHandlerLooks && gDrawing.load(); ++look) {
  }
  const int columns = gShownColumns.exchange(0);
  const int fd = gShownFd.load();
  if (columns > 0 && fd >= 0) eraseLine(fd, gShownDumb.load(), columns);
  raise(number);
  errno = savedErrno;
}

bool isDumb(const char* term) {
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

int columnsOf(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return kDefaultColumns;
  return size.ws_col;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, const LiveCounts& live)
    : fd_(fileno(err)),
      live_(live),
      start_(std::chrono::steady_clock::now()),
      watcher_("progress", detail::ThreadGroup::Shortfall::stopsAll, [this] { tellToStop(); }) {
  if (fd_ < 0 || !isatty(fd_)) return;
  dumb_ = isDumb(std::getenv("TERM"));
  gShownFd.store(fd_);
  gShownDumb.store(dumb_);
  gShownColumns.store(0);
  gInterrupted.store(false);
  handlesSignals_ = true;
  for (size_t k = 0; k < std::size(kSignals); ++k) {
    sigaction(kSignals[k], nullptr, &previous_[k]);
    if (previous_[k].sa_handler != SIG_DFL) continue;  // ignored or handled: left so
    struct sigaction action {};
    action.sa_handler = eraseAndEnd;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    sigaction(kSignals[k], &action, nullptr);
  }
  // No thread: no line, and the signals as they were.
  if (watcher_.start(1, [this](int) { watch(); }) == 0) stop();
}

void ProgressLine::enter(Phase phase, uint64_t total, bool quiet) {
  const std::lock_guard lock(mutex_);
  phase_ = phase;
  total_ = total;
  quiet_ = quiet;
  if (quiet_) {
    erase();
  } else {
    redraw_ = true;  // the new phase shows at once
    wake_.notify_all();
  }
}

void ProgressLine::tellToStop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

void ProgressLine::stop() {
  watcher_.stop();
  if (!handlesSignals_) return;
  handlesSignals_ = false;
  for (size_t k = 0; k < std::size(kSignals); ++k) {
    struct sigaction now {};
    sigaction(kSignals[k], nullptr, &now);
    if (now.sa_handler == eraseAndEnd) sigaction(kSignals[k], &previous_[k], nullptr);
  }
}

void ProgressLine::watch() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int number : kSignals) sigaddset(&signals, number);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_ || redraw_; });
    if (stopping_) break;
    redraw_ = false;
    if (!quiet_ && std::chrono::steady_clock::now() - start_ >= kQuietStart) draw();
  }
  erase();
}

void ProgressLine::draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  char text[256];
  int length = 0;
  switch (phase_) {
    case Phase::generating: {
      const int64_t openings = live_.openings.load(std::memory_order_relaxed);
      length = std::snprintf(
          text, sizeof text, "maze: generating: %lld open cells, %lld openings, %.1f s",
          static_cast<long long>(openings + 2), static_cast<long long>(openings), seconds);
      break;
    }
    case Phase::solving:
      length = std::snprintf(text, sizeof text, "maze: solving, %.1f s", seconds);
      break;
    case Phase::writing:
      if (total_ == 0) {  // a picture whose size is not known ahead
        length = std::snprintf(
            text, sizeof text, "maze: writing: %llu bytes, %.1f s",
            static_cast<unsigned long long>(live_.bytesWritten.load(std::memory_order_relaxed)),
            seconds);
        break;
      }
      length = std::snprintf(
          text, sizeof text, "maze: writing: %llu of %llu bytes, %.1f s",
          static_cast<unsigned long long>(live_.bytesWritten.load(std::memory_order_relaxed)),
          static_cast<unsigned long long>(total_), seconds);
      break;
    case Phase::writingRows:
      length = std::snprintf(
          text, sizeof text, "maze: writing: %llu of %llu rows of cells, %.1f s",
          static_cast<unsigned long long>(live_.rowsWritten.load(std::memory_order_relaxed)),
          static_cast<unsigned long long>(total_), seconds);
      break;
  }
  // One column fewer than the terminal has, so that the cursor never reaches the last one, where
  // some terminals wrap at once; a line too long loses its last parts whole, so that no number is
  // shown cut short, or is cut at the width when even its first part is too long.
  const int fits = std::max(columnsOf(fd_) - 1, 1);
  int columns = std::max(length, 0);
  if (columns > fits) {
    columns = fits;
    for (int k = fits - 1; k > 0; --k) {
      if ((text[k] == ',' || text[k] == ':') && text[k + 1] == ' ') {
        columns = k;
        break;
      }
    }
  }
  char line[sizeof text + 8];
  size_t size = 0;
  line[size++] = '\r';
  std::memcpy(line + size, text, static_cast<size_t>(columns));
  size += static_cast<size_t>(columns);
  if (dumb_) {
    // Blanks over whatever the line shown before had beyond this one.
    for (int k = columns; k < shownColumns_ && size < sizeof line; ++k) line[size++] = ' ';
  } else {
    std::memcpy(line + size, "\x1b[K", 3);
    size += 3;
  }
  gDrawing.store(true);
  if (gInterrupted.load()) {
    gDrawing.store(false);
    return;
  }
  shownColumns_ = std::max({columns, shownColumns_, 1});
  gShownColumns.store(shownColumns_);
  writeAll(fd_, line, size);
  gDrawing.store(false);
}

void ProgressLine::erase() {
  if (shownColumns_ == 0) return;
  gShownColumns.store(0);
  eraseLine(fd_, dumb_, shownColumns_);
  shownColumns_ = 0;
}

}  // namespace maze
