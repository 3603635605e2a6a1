// A line on standard error that tells how far a long run has come.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <thread>

#include "maze/generator_counts.h"

namespace maze {

// When err is a terminal, a thread of its own redraws one line on err a few times a second,
// once the work has gone on for half a second: open cells and openings while generating, bytes
// while writing, and the time elapsed. The line is erased when the work ends (stop() or the
// destructor), and also whenever the picture is about to go to the same terminal. Elsewhere it
// does nothing.
class ProgressLine {
 public:
  enum class Phase { generating, solving, writing };

  ProgressLine(std::FILE* err, const LiveCounts& live);
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { stop(); }

  // Moves on to the next phase; writing expects totalBytes bytes in all. quiet: shows nothing in
  // this phase (the picture goes to the terminal).
  void enter(Phase phase, uint64_t totalBytes = 0, bool quiet = false);

  // Stops the thread and erases the line.
  void stop();

 private:
  void watch();
  void draw();
  void erase();

  std::FILE* err_;
  const LiveCounts& live_;
  std::chrono::steady_clock::time_point start_;
  std::mutex mutex_;
  std::condition_variable wake_;
  Phase phase_ = Phase::generating;
  uint64_t totalBytes_ = 0;
  bool quiet_ = false;
  bool stopping_ = false;
  bool shown_ = false;  // the line is on the terminal
  std::thread thread_;
};

}  // namespace maze
