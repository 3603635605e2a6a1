// Waiting on another thread of the generator: how every wait spins and then sleeps, in one place.
#pragma once

#include <sys/resource.h>

#include <algorithm>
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

// Whether the machine's CPUs are crowded: whether, of the last looks that this process's waits
// made (about kLooksAveraged of them), more than one in four found that the system had taken the
// looking thread off its CPU for another since its last look (an involuntary context switch,
// counted by getrusage). On an idle machine a wait spins long: a thread woken from a futex a while
// after it was rung costs every thread that waits on it as much. On a crowded one a thread that
// spins keeps a CPU from the thread it waits for, and a wait sleeps soon. A switch now and then,
// for a compiler started beside the run or a kernel thread, is not crowding. What a look finds
// depends on what its thread did since its last one: most looks are a wait's first, after the
// thread's work since its last wait, which on a machine whose CPUs are all taken lasts past a
// time slice. A run of the generator beside other builds that left it its threads' CPUs found a
// switch at a few looks in fifty; with 14 threads beside 13 busy loops on 15 CPUs, at 96 of a
// hundred. Looks 200 us apart within one long spin rarely find one (a few in a hundred with
// twice as many spinning threads as CPUs, since a time slice lasts some milliseconds): a
// process whose waits alone ran into other work would be found crowded late. The average starts
// at "not crowded" and lasts for the process. Any thread.
class Crowding {
 public:
  // Whether the CPUs are crowded, as the last looks found.
  static bool crowded() {
    return switchedLooks().load(std::memory_order_relaxed) > kCrowdedAverage;
  }

  // Looks whether the system has taken the calling thread off its CPU since its last look,
  // counts what it found, and gives crowded() after that. One system call.
  static bool look() {
    thread_local long lastSwitches = -1;
    const long switches = involuntarySwitches();
    if (switches < 0) return true;  // nothing to go by: as on a crowded machine
    if (lastSwitches >= 0) count(switches > lastSwitches);
    lastSwitches = switches;
    return crowded();
  }

  // Counts one look that found a switch, or none. Exposed for the tests.
  static void count(bool found) {
    // A moving average, in 1/kWhole, updated without a lock: a count lost to a race
    // changes the average by one look.
    std::atomic<int32_t>& average = switchedLooks();
    const int32_t was = average.load(std::memory_order_relaxed);
    average.store(was + ((found ? kWhole : 0) - was) / kLooksAveraged, std::memory_order_relaxed);
  }

  // Forgets every look. For the tests.
  static void forget() { switchedLooks().store(0, std::memory_order_relaxed); }

  static constexpr int32_t kLooksAveraged = 16;

 private:
  static constexpr int32_t kWhole = 1 << 16;
  // In 1/kWhole of the looks: one look in four found a switch.
  static constexpr int32_t kCrowdedAverage = kWhole / 4;

  // The looks that found a switch, a moving average in 1/kWhole.
  static std::atomic<int32_t>& switchedLooks() {
    static std::atomic<int32_t> average{0};
    return average;
  }

  // The calling thread's involuntary context switches so far, or -1 where they are not counted.
  static long involuntarySwitches() {
#ifdef RUSAGE_THREAD
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) == 0) return usage.ru_nivcsw;
#endif
    return -1;
  }
};

// How long a wait looks at its condition, a pause between looks, before it sleeps on the futex
// until the waited-for thread rings: spinTime while the CPUs are not crowded (Crowding), and
// crowdedSpinTime while they are. No wait yields in a loop: a thread that yields again and
// again keeps the CPU that the thread it waits for may need, on a machine with other work.
// spinTime is at least crowdedSpinTime.
struct WaitPolicy {
  std::chrono::nanoseconds spinTime;
  std::chrono::nanoseconds crowdedSpinTime;
};

// A wait that is most often over within a window of the deciders or a batch of the ring (tens to
// hundreds of microseconds). On an idle machine it spins for up to 2 ms: woken from the futex,
// the deciders' last thread to wake set the pace of every window (3000 x 3000 took 0.31 s against
// 0.23 s, 1 x 20000000 0.82 s against 0.58 s). On a crowded machine it spins 50 us, after which
// the system has most likely taken the other thread off its CPU.
inline constexpr WaitPolicy kSpinThenSleep{std::chrono::microseconds{2000},
                                           std::chrono::microseconds{50}};
// A wait that is most often long, whose waker must not pay for waking it often: a scanner far
// ahead of the taker sleeps nearly at once. (The joiner, asleep while the deciders join a thin
// grid, spins first all the same: woken from sleep at once, the tests' small grids took twice as
// long.)
inline constexpr WaitPolicy kSleepSoon{std::chrono::microseconds{2}, std::chrono::microseconds{2}};
static_assert(kSpinThenSleep.spinTime >= kSpinThenSleep.crowdedSpinTime &&
              kSleepSoon.spinTime >= kSleepSoon.crowdedSpinTime);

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
    const auto start = std::chrono::steady_clock::now();
    // Spins the short time, then, on a machine not crowded, on up to the long one, looking
    // again every kLookEvery whether it has become crowded.
    auto until = start + policy.crowdedSpinTime;
    const auto longUntil = start + policy.spinTime;
    for (auto now = start;;) {
      for (int look = 0; look < kLooksBetweenClockReads; ++look) {
        spinPause();
        rung = rings_.load(std::memory_order_acquire);
        if (ready()) return;
      }
      now = std::chrono::steady_clock::now();
      if (now < until) continue;
      if (now >= longUntil || Crowding::look()) break;
      until = std::min(now + kLookEvery, longUntil);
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
  // How often a long spin looks whether the CPUs have become crowded: a system call each time.
  static constexpr std::chrono::microseconds kLookEvery{200};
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
