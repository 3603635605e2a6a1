// Many mazes at once: a pool of workers, each making one maze at a time, a seed index claimed
// from a shared counter by whichever worker is free.
//
// Thread roles: the caller (the thread that called generateMany) and the workers it starts; the
// caller works beside them. To a callback, all of them fill a ring of slots, and the caller hands
// the slots' mazes to the callback in seed order, making mazes itself while the next one to hand
// on is not made yet.
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "library_parts.h"
#include "maze/detail/thread_group.h"

namespace maze {

namespace {

// One worker's blocks for each of up to `wanted` workers, at least one: workers whose blocks
// cannot be had are done without.
std::vector<std::unique_ptr<MazeBlocks>> blocksFor(int32_t rows, int32_t cols, size_t wanted) {
  std::vector<std::unique_ptr<MazeBlocks>> all;
  all.reserve(wanted);
  for (size_t w = 0; w < wanted; ++w) {
    auto blocks = std::make_unique<MazeBlocks>(rows, cols);
    if (!blocks->isAllocated()) {
      if (all.empty()) throw std::bad_alloc();
      break;
    }
    all.push_back(std::move(blocks));
  }
  return all;
}

// The first exception of any thread, kept for the caller.
class Failure {
 public:
  void keep(std::exception_ptr error) {
    const std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(error);
    failed_.store(true, std::memory_order_release);
  }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  void rethrow() const {
    if (failed()) std::rethrow_exception(error_);
  }

 private:
  std::mutex mutex_;
  std::exception_ptr error_;
  std::atomic<bool> failed_{false};
};

void checkCount(size_t cellCount, size_t mazeCount, size_t bytes) {
  if (mazeCount > bytes / cellCount || mazeCount * cellCount != bytes)
    throw std::invalid_argument("maze: " + std::to_string(bytes) + " bytes for " +
                                std::to_string(mazeCount) + " mazes of " +
                                std::to_string(cellCount) + " cells");
}

// A maze of the ring: written by the thread that claimed its index, read by the caller.
struct Slot {
  explicit Slot(size_t cellCount) : cells(cellCount) {}
  // The index of the maze the slot holds, or -1. Its store (release, by the thread that made
  // the maze) publishes the cells; the caller's load (acquire) waits for it.
  std::atomic<int64_t> filled{-1};
  // The index of the last maze handed on from the slot, or -1: stored (release) by the caller
  // once done with the cells, publishing that the slot is free; the worker that claimed the
  // slot's next index waits (acquire) for it to reach that index less the ring's size. Set past
  // every index to send the workers home.
  std::atomic<int64_t> handed{-1};
  std::vector<uint8_t> cells;
};

// The state that the caller and the workers of a run to a callback share.
struct Ring {
  Ring(size_t slotCount, size_t cellCount) {
    slots.reserve(slotCount);
    for (size_t s = 0; s < slotCount; ++s) slots.push_back(std::make_unique<Slot>(cellCount));
  }
  Slot& slotOf(int64_t index) { return *slots[static_cast<size_t>(index) % slots.size()]; }

  std::vector<std::unique_ptr<Slot>> slots;
  // The next index to claim: taken by the workers, and by the caller while it waits.
  std::atomic<int64_t> next{0};
  // Set by any thread that stops the run; the workers fill their slots and go.
  std::atomic<bool> stopped{false};
  Failure failure;
};

// One worker of a run to a callback: claims indexes until none is left, and makes each maze in
// its slot once the caller is done with the slot's last one.
void fillSlots(Ring& ring, const MazeBlocks& blocks, uint32_t firstSeed, int64_t count) {
  const auto ringSize = static_cast<int64_t>(ring.slots.size());
  for (int64_t i; (i = ring.next.fetch_add(1, std::memory_order_relaxed)) < count;) {
    Slot& slot = ring.slotOf(i);
    for (int64_t last; (last = slot.handed.load(std::memory_order_acquire)) < i - ringSize;)
      slot.handed.wait(last, std::memory_order_acquire);
    if (!ring.stopped.load(std::memory_order_relaxed)) {
      try {
        detail::generateInto(blocks, firstSeed + static_cast<uint32_t>(i), 1, slot.cells.data());
      } catch (...) {
        ring.failure.keep(std::current_exception());
        ring.stopped.store(true, std::memory_order_relaxed);
      }
    }
    // Filled even when stopped, so that a caller waiting for it is woken.
    slot.filled.store(i, std::memory_order_release);
    slot.filled.notify_one();
    if (ring.stopped.load(std::memory_order_relaxed)) return;
  }
}

}  // namespace

void generateMany(int32_t rows, int32_t cols, uint32_t firstSeed, int64_t count,
                  const std::function<void(const Maze&)>& each, int threads) {
  detail::checkSize(rows, cols);
  if (count < 0)
    throw std::invalid_argument("maze: invalid number of mazes: " + std::to_string(count));
  const int threadCount = detail::threadsFor(threads);
  if (count == 0) return;
  const size_t cellCount = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  const auto wanted = static_cast<size_t>(std::min<int64_t>(threadCount, count));
  std::vector<std::unique_ptr<MazeBlocks>> blocks = blocksFor(rows, cols, wanted);

  const auto seedOf = [firstSeed](int64_t i) { return firstSeed + static_cast<uint32_t>(i); };
  const auto handOn = [&](std::vector<uint8_t> cells, int64_t i) {
    each(Maze(rows, cols, std::move(cells), seedOf(i)));
  };
  // Alone, the caller makes every maze itself.
  const auto makeAlone = [&](int64_t from) {
    std::vector<uint8_t> cells(cellCount);
    for (int64_t i = from; i < count; ++i) {
      detail::generateInto(*blocks[0], seedOf(i), 1, cells.data());
      handOn(cells, i);
    }
  };
  if (blocks.size() == 1) return makeAlone(0);

  // Room for the mazes that the other threads make while the callback runs.
  constexpr size_t kSlotsPerThread = 4;
  Ring ring(kSlotsPerThread * blocks.size(), cellCount);
  const auto ringSize = static_cast<int64_t>(ring.slots.size());
  // The caller is worker 0; the others are as many as can be started. Told to stop, they fill
  // their slots and go home.
  detail::ThreadGroup workers("worker", detail::ThreadGroup::Shortfall::leavesTheRest, [&] {
    ring.stopped.store(true, std::memory_order_relaxed);
    for (const std::unique_ptr<Slot>& slot : ring.slots) {
      slot->handed.store(count, std::memory_order_release);
      slot->handed.notify_all();
    }
  });
  const auto fill = [&](int w) {
    fillSlots(ring, *blocks[static_cast<size_t>(w) + 1], firstSeed, count);
  };
  if (workers.start(static_cast<int>(blocks.size()) - 1, fill) == 0) return makeAlone(0);
  const auto stop = [&] { workers.stop(); };
  try {
    for (int64_t i = 0; i < count && !ring.failure.failed();) {
      Slot& slot = ring.slotOf(i);
      const int64_t filled = slot.filled.load(std::memory_order_acquire);
      if (filled == i) {
        handOn(slot.cells, i);
        slot.handed.store(i, std::memory_order_release);
        slot.handed.notify_all();
        ++i;
        continue;
      }
      // Maze i is not made yet: the caller makes the next one itself while its slot is free
      // (it is, below i + ringSize: the slot's last maze was handed on).
      int64_t next = ring.next.load(std::memory_order_relaxed);
      if (next >= count || next >= i + ringSize) {
        slot.filled.wait(filled, std::memory_order_acquire);
      } else if (ring.next.compare_exchange_weak(next, next + 1, std::memory_order_relaxed)) {
        Slot& own = ring.slotOf(next);
        detail::generateInto(*blocks[0], seedOf(next), 1, own.cells.data());
        own.filled.store(next, std::memory_order_release);
      }
    }
  } catch (...) {
    stop();
    throw;
  }
  stop();
  ring.failure.rethrow();
}

void generateMany(int32_t rows, int32_t cols, std::span<const uint32_t> seeds,
                  std::span<uint8_t> cells, int threads) {
  detail::checkSize(rows, cols);
  const size_t cellCount = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  checkCount(cellCount, seeds.size(), cells.size());
  const int threadCount = detail::threadsFor(threads);
  if (seeds.empty()) return;
  const size_t wanted = std::min(static_cast<size_t>(threadCount), seeds.size());
  std::vector<std::unique_ptr<MazeBlocks>> blocks = blocksFor(rows, cols, wanted);

  std::atomic<size_t> next{0};
  Failure failure;
  const auto work = [&](size_t w) {
    try {
      for (size_t i;
           !failure.failed() && (i = next.fetch_add(1, std::memory_order_relaxed)) < seeds.size();)
        detail::generateInto(*blocks[w], seeds[i], 1, cells.data() + i * cellCount);
    } catch (...) {
      failure.keep(std::current_exception());
    }
  };
  // The caller is worker 0; the others are as many as can be started.
  detail::ThreadGroup helpers("worker", detail::ThreadGroup::Shortfall::leavesTheRest);
  helpers.start(static_cast<int>(blocks.size()) - 1,
                [&](int w) { work(static_cast<size_t>(w) + 1); });
  work(0);
  helpers.join();
  failure.rethrow();
}

}  // namespace maze
