#include "maze/progress.h"

#include <unistd.h>

namespace maze {

namespace {

constexpr auto kQuietStart = std::chrono::milliseconds(500);
constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

}  // namespace

ProgressLine::ProgressLine(std::FILE* err, const LiveCounts& live)
    : err_(err), live_(live), start_(std::chrono::steady_clock::now()) {
  const int fd = fileno(err);
  if (fd >= 0 && isatty(fd)) thread_ = std::thread([this] { watch(); });
}

void ProgressLine::enter(Phase phase, uint64_t totalBytes, bool quiet) {
  const std::lock_guard lock(mutex_);
  phase_ = phase;
  totalBytes_ = totalBytes;
  quiet_ = quiet;
  if (quiet_) erase();
}

void ProgressLine::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void ProgressLine::watch() {
  std::unique_lock lock(mutex_);
  while (!wake_.wait_for(lock, kRedrawEvery, [this] { return stopping_; })) {
    if (!quiet_ && std::chrono::steady_clock::now() - start_ >= kQuietStart) draw();
  }
  erase();
}

void ProgressLine::draw() {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const int64_t openings = live_.openings.load(std::memory_order_relaxed);
  switch (phase_) {
    case Phase::generating:
      std::fprintf(err_, "\rmaze: generating: %lld open cells, %lld openings, %.1f s\x1b[K",
                   static_cast<long long>(openings + 2), static_cast<long long>(openings), seconds);
      break;
    case Phase::solving:
      std::fprintf(err_, "\rmaze: solving, %.1f s\x1b[K", seconds);
      break;
    case Phase::writing:
      std::fprintf(
          err_, "\rmaze: writing: %llu of %llu bytes, %.1f s\x1b[K",
          static_cast<unsigned long long>(live_.bytesWritten.load(std::memory_order_relaxed)),
          static_cast<unsigned long long>(totalBytes_), seconds);
      break;
  }
  std::fflush(err_);
  shown_ = true;
}

void ProgressLine::erase() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  shown_ = false;
}

}  // namespace maze
