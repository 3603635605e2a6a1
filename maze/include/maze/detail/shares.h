// Whole-block passes split among threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "maze/detail/thread_group.h"

namespace maze::detail {

// Runs work(share) for every share 0 .. shareCount-1 on up to `threads` threads at once, the
// calling thread one of them. Each thread claims the next share not yet claimed until none is
// left, so a thread that the system holds back, or one that cannot be started, leaves its
// shares to the others, and every share is run once.
template <class Work>
void forEachShare(int threads, size_t shareCount, const Work& work) {
  const auto width = std::min(static_cast<size_t>(std::clamp(threads, 1, 64)), shareCount);
  std::atomic<size_t> nextShare{0};
  const auto run = [&work, &nextShare, shareCount] {
    for (size_t share = nextShare.fetch_add(1, std::memory_order_relaxed); share < shareCount;
         share = nextShare.fetch_add(1, std::memory_order_relaxed))
      work(share);
  };
  ThreadGroup helpers("pass", ThreadGroup::Shortfall::leavesTheRest);
  helpers.start(width > 1 ? static_cast<int>(width) - 1 : 0, [&run](int) { run(); });
  run();
  helpers.join();
  if (helpers.outOfMemory()) throw std::bad_alloc();
}

// Runs work(first, last) over begin .. end-1 cut into shares of shareSize (the last one
// shorter), on up to `threads` threads at once as forEachShare does.
template <class Work>
void forEachRange(int threads, size_t begin, size_t end, size_t shareSize, const Work& work) {
  const size_t shareCount = end > begin ? (end - begin + shareSize - 1) / shareSize : 0;
  forEachShare(threads, shareCount, [&](size_t share) {
    const size_t first = begin + share * shareSize;
    work(first, std::min(end, first + shareSize));
  });
}

// Band t of cells 0 .. cellCount-1 cut into bands of bandSize, the last ones fewer (or none):
// cells first .. end-1.
struct CellRange {
  int32_t first;
  int32_t end;
};
inline CellRange bandCells(int32_t cellCount, int32_t bandSize, int t) {
  const auto at = [&](int k) {
    return static_cast<int32_t>(std::min<int64_t>(cellCount, int64_t{bandSize} * k));
  };
  return {at(t), at(t + 1)};
}

}  // namespace maze::detail
