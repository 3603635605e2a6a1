// Waiting on another thread of the generator: how every wait spins and then sleeps, in one place.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace maze::detail {

// A short pause in a loop that looks at another thread's progress.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// How long a wait looks at its condition, a pause between looks, before it sleeps on the futex
// until the waited-for thread rings. No wait yields in a loop: a thread that yields again and
// again keeps the CPU that the thread it waits for may need, on a machine with other work.
struct WaitPolicy {
  std::chrono::nanoseconds spinTime;
};

// A wait that is most often over within a window of the deciders or a batch of the ring (tens of
// microseconds): one that outlasts this the system has most likely taken the other thread off
// its CPU, and this one sleeps.
inline constexpr WaitPolicy kSpinThenSleep{std::chrono::microseconds{50}};
// A wait that is most often long, whose waker must not pay for waking it often: a scanner far
// ahead of the taker sleeps nearly at once. (The joiner, asleep while the deciders join a thin
// grid, spins first all the same: woken from sleep at once, the tests' small grids took twice as
// long.)
inline constexpr WaitPolicy kSleepSoon{std::chrono::microseconds{2}};

// An event count: the waiters of a condition over other atomics sleep on it, and each store that
// can make such a condition hold is followed by ring(). A waiter reads the count, then the
// condition, and sleeps only while the count stays what it read; the ring's release, acquired
// by that read, makes the stores before it visible to the condition. A 32-bit count, so that
// std::atomic::wait and notify are the futex on this word itself: a ring with no sleeper costs
// one atomic add and a load, no system call.
class Doorbell {
 public:
  // Waits until ready() holds, per the policy. ready() reads the atomics that ring this bell,
  // with acquire where the data they publish is read afterwards.
  template <class Ready>
  void await(const Ready& ready, WaitPolicy policy) const {
    uint32_t rung = rings_.load(std::memory_order_acquire);
    if (ready()) return;
    const auto until = std::chrono::steady_clock::now() + policy.spinTime;
    while (std::chrono::steady_clock::now() < until) {
      for (int look = 0; look < kLooksBetweenClockReads; ++look) {
        spinPause();
        rung = rings_.load(std::memory_order_acquire);
        if (ready()) return;
      }
    }
    for (;;) {
      rings_.wait(rung, std::memory_order_acquire);
      rung = rings_.load(std::memory_order_acquire);
      if (ready()) return;
    }
  }

  // After a store that can make a waiter's condition hold: wakes the waiters. Any thread.
  void ring() {
    rings_.fetch_add(1, std::memory_order_seq_cst);
    rings_.notify_all();
  }

 private:
  // A steady_clock read costs about as much as a few tens of pauses.
  static constexpr int kLooksBetweenClockReads = 32;
  std::atomic<uint32_t> rings_{0};
};

// The path search's bands alone wait so: they wait on their neighbours at every level, a few
// microseconds each, and woken from a futex they took longer than when they spin and then give
// the core away between looks. Waits for ready() to hold.
template <class Ready>
void spinThenYieldUntil(Ready&& ready) {
  for (int spins = 0; !ready(); ++spins) {
    if (spins < 2048) {
      spinPause();
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace maze::detail
