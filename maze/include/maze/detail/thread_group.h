// Starting the threads of one role together, and telling them to stop.
#pragma once

#include <algorithm>
#include <atomic>
#include <functional>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace maze::detail {

// For the tests: called on the starting thread before each start of a thread, with the role of
// its group and its number in the group; a hook that throws std::system_error makes that start
// fail as the system's refusal does. None in the program.
using ThreadStartHook = void (*)(const char* role, int t);
inline ThreadStartHook threadStartHook = nullptr;

// The threads of one role (the joiner, the scanners, the deciders, a pass's helpers, the
// progress line's, a pool's workers, the path search's bands), started together, and the one way to
// tell them to stop early: the `stop` given at construction sets the flag that they wait on and
// wakes them where they sleep on it. It may be called from any thread, more than once. A group
// without one has threads that end by themselves.
//
// Starting a thread can fail part way (std::system_error: a limit on the user's processes, no
// room left for a stack). start() then starts no more and gives how many it has. The threads
// of a role that serves only whole (Shortfall::stopsAll: each waits on the others' work) are
// told to stop, for the caller to join them and go on without the role; the others go on, the
// caller doing the missing threads' work (Shortfall::leavesTheRest). No thread ever waits on
// one that is not there. Running out of memory while starting one (std::bad_alloc) is thrown to
// the caller.
//
// A thread whose work runs out of memory (std::bad_alloc) ends and tells the others to stop;
// outOfMemory() then holds, for the owner to fail as the allocation would have on its own
// thread. The destructor tells the threads to stop and joins them, so that none outlives its
// group, on the way out of a failure too.
class ThreadGroup {
 public:
  enum class Shortfall { stopsAll, leavesTheRest };

  ThreadGroup(const char* role, Shortfall shortfall, std::function<void()> stop = {})
      : role_(role), shortfall_(shortfall), stop_(std::move(stop)) {}
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() {
    if (!threads_.empty()) stop();
  }

  // Starts `count` more threads, thread t of them (from 0) running work(t). Gives how many it
  // started: count, or fewer when a start failed (and, with stopsAll, the group was told to
  // stop).
  template <class Work>
  int start(int count, const Work& work) {
    threads_.reserve(threads_.size() + static_cast<size_t>(std::max(count, 0)));
    for (int t = 0; t < count; ++t) {
      try {
        if (threadStartHook != nullptr) threadStartHook(role_, t);
        threads_.emplace_back([this, work, t] { runGuarded(work, t); });
      } catch (const std::system_error&) {
        if (shortfall_ == Shortfall::stopsAll) tellToStop();
        return t;
      }
    }
    return count;
  }

  // Waits for every thread started to end.
  void join() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Tells the threads to stop, and waits for them.
  void stop() {
    tellToStop();
    join();
  }

  // Whether a thread's work ran out of memory.
  bool outOfMemory() const { return outOfMemory_.load(std::memory_order_acquire); }

 private:
  template <class Work>
  void runGuarded(const Work& work, int t) {
    try {
      work(t);
    } catch (const std::bad_alloc&) {
      outOfMemory_.store(true, std::memory_order_release);
      tellToStop();
    }
  }

  void tellToStop() const {
    if (stop_) stop_();
  }

  const char* role_;
  Shortfall shortfall_;
  std::function<void()> stop_;
  std::vector<std::thread> threads_;
  std::atomic<bool> outOfMemory_{false};
};

}  // namespace maze::detail
