// A line on standard error that tells how far a long run has come.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "maze/detail/thread_group.h"
#include "maze/generator_counts.h"

namespace maze {

// When err is a terminal, a thread of its own redraws one line on err a few times a second,
// once the work has gone on for half a second: open cells and openings while generating, what
// is written of the picture while writing, and the time elapsed; a new phase shows at once. The
// line is cut to the terminal's width, so that it never wraps. It is erased when the work ends
// (stop() or the destructor), whenever the picture is about to go to the same terminal, and on
// SIGINT or SIGTERM, which then end the program as they would have (a signal that the program was
// started to ignore stays ignored). On a terminal that TERM names "dumb", or none, the line is
// drawn and erased with a carriage return and blanks alone. Elsewhere it does nothing.
class ProgressLine {
 public:
  enum class Phase {
    generating,
    solving,
    writing,      // the picture's bytes, LiveCounts::bytesWritten of total
    writingRows,  // the image's rows of cells, LiveCounts::rowsWritten of total
  };

  ProgressLine(std::FILE* err, const LiveCounts& live);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { stop(); }

  // Moves on to the next phase; writing phases expect total bytes or rows in all (0: not known
  // ahead). quiet: shows nothing in this phase (the picture goes to the terminal).
  void enter(Phase phase, uint64_t total = 0, bool quiet = false);

  // Stops the thread, erases the line and gives the signals back their former actions.
  void stop();

 private:
  void tellToStop();
  void watch();
  void draw();
  void erase();

  int fd_;
  bool dumb_ = false;  // no control sequences: carriage returns and blanks only
  const LiveCounts& live_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Phase phase_ = Phase::generating;
  uint64_t total_ = 0;
  bool quiet_ = false;
  bool stopping_ = false;
  bool redraw_ = false;   // a new phase to show before the next tick
  int shownColumns_ = 0;  // the columns of the line on the terminal, 0 when none is shown
  bool handlesSignals_ = false;
  struct sigaction previous_[2] = {};  // SIGINT's and SIGTERM's actions before
  detail::ThreadGroup watcher_;        // the thread that redraws the line, when fd_ is a terminal
};

}  // namespace maze
