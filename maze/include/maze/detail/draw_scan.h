// Draws tested ahead on threads of their own, for the openings that pass over most of their draws.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "maze/detail/fixed_divisor.h"
#include "maze/detail/packed_grid.h"
#include "maze/detail/thread_group.h"
#include "maze/detail/waiting.h"
#include "maze/draws.h"

namespace maze::detail {

// A cell's flag only ever goes from set to clear, so a draw found to name an unacceptable cell at
// any moment names one from then on. From scanAcceptableCells() (N/32) acceptable cells on, scanner
// threads read the values ahead of the taker a chunk at a time, chunk k of the values from
// origin + k L on (L = chunkSize) going to whichever scanner asks for the next one (the first S,
// one each, to begin with), so that a scanner on a slower CPU lists fewer; and list each value that
// names a cell whose flag they found set: its place in the chunk and its remainder. The taker goes
// through the lists in order and tests only those values again, against the flags as they are now;
// every value left out of a list is one that it would have passed over. What it takes is exactly
// what testing every value would take, however far behind or ahead the scanners are.
//
// A chunk's list is held in one of 2S slots, with the source as it stood at the chunk's start,
// until the taker releases it. The scanners only read the flags and the summary.
template <PeekingSource Draws>
class DrawScan {
 public:
  struct Candidate {
    uint32_t offset;     // the value's place in its chunk
    uint32_t remainder;  // the value mod (N - 2): it names cell remainder + 1
  };

  DrawScan(FlagView flags, FixedDivisor drawRange, int scanners, uint32_t chunkSize)
      : flags_(flags), drawRange_(drawRange), scannerCount_(scanners), chunkSize_(chunkSize) {}
  DrawScan(const DrawScan&) = delete;
  DrawScan& operator=(const DrawScan&) = delete;
  ~DrawScan() { stop(); }

  // Starts the scanners on the values that draws gives from now on, the draw count then being
  // origin. False, with no thread running, when not all of them can be started: each lists
  // chunks that the taker waits for in turn. On the taker.
  bool start(const Draws& draws, uint64_t origin) {
    stop();
    origin_ = origin;
    stop_.store(false, std::memory_order_relaxed);
    nextChunk_.store(static_cast<uint64_t>(scannerCount_), std::memory_order_relaxed);
    const auto slotCount = static_cast<size_t>(2 * scannerCount_);
    // Made at the first start, for every later one.
    if (slots_.empty()) {
      for (size_t s = 0; s < slotCount; ++s)
        slots_.push_back(std::make_unique<Slot>(draws, chunkSize_));
    }
    for (size_t s = 0; s < slotCount; ++s) {
      slots_[s]->ready.store(0, std::memory_order_relaxed);
      slots_[s]->freeFor.store(s, std::memory_order_relaxed);
    }
    const int started = scanners_.start(scannerCount_, [this, draws](int t) {
      Draws first = draws;
      first.discard(static_cast<uint64_t>(t) * chunkSize_);
      scan(first, static_cast<uint64_t>(t));
    });
    if (started < scannerCount_) {
      scanners_.join();
      return false;
    }
    return true;
  }

  // Stops the scanners and waits for them. On the taker.
  void stop() { scanners_.stop(); }

  // Where chunk 0 begins, in values of the source, and the values a chunk. Fixed from the start.
  uint64_t origin() const { return origin_; }
  uint32_t chunkSize() const { return chunkSize_; }

  // The list of chunk k, once its scanner has made it. Chunks are asked for in order, each once
  // the one before it is released. On the taker.
  std::span<const Candidate> chunk(uint64_t k) const {
    const Slot& slot = *slots_[slotOf(k)];
    slot.listed.await([&] { return slot.ready.load(std::memory_order_acquire) == k + 1; },
                      kSpinThenSleep);
    return {slot.candidates.get(), slot.count};
  }
  // The source as it stood at the start of chunk k, until the chunk is released. On the taker.
  const Draws& sourceAt(uint64_t k) const { return slots_[slotOf(k)]->start; }
  // Gives chunk k's slot back to the scanners. On the taker.
  void release(uint64_t k) {
    Slot& slot = *slots_[slotOf(k)];
    slot.freeFor.store(k + slots_.size(), std::memory_order_release);
    slot.freed.ring();
  }

 private:
  struct Slot {
    Slot(const Draws& draws, uint32_t chunkSize)
        : start(draws), candidates(std::make_unique<Candidate[]>(chunkSize)) {}
    // k + 1 once chunk k's list is here: written by the scanner, with release, publishing the
    // list, its count and start; acquired by the taker in chunk(); rings `listed`.
    alignas(64) std::atomic<uint64_t> ready{0};
    Doorbell listed;
    // The chunk that may be listed here next: written by the taker, with release, once it has
    // read the slot's last list (release()); acquired by the scanner before it writes the slot;
    // rings `freed`, as the stop does.
    alignas(64) std::atomic<uint64_t> freeFor{0};
    Doorbell freed;
    Draws start;
    std::unique_ptr<Candidate[]> candidates;
    uint32_t count = 0;
  };

  size_t slotOf(uint64_t k) const { return static_cast<size_t>(k % slots_.size()); }

  // Scanner t: lists chunk t from draws, which stands at chunk t's start, and then each chunk it
  // asks for next.
  void scan(Draws draws, uint64_t t) {
    const FlagView flags = flags_;
    const FixedDivisor drawRange = drawRange_;
    for (uint64_t k = t;;) {
      Slot& slot = *slots_[slotOf(k)];
      // A scanner ahead of the taker waits for its slot to be given back, long while the taker
      // waits for the joiner.
      bool stopped = false;
      slot.freed.await(
          [&] {
            stopped = stop_.load(std::memory_order_acquire);
            return stopped || slot.freeFor.load(std::memory_order_acquire) == k;
          },
          kSleepSoon);
      if (stopped) return;
      slot.start = draws;
      Candidate* const list = slot.candidates.get();
      uint32_t count = 0;
      constexpr auto kRun = static_cast<uint32_t>(Draws::kAhead);
      for (uint32_t at = 0; at < chunkSize_; at += kRun) {
        for (uint32_t ahead = 0; ahead < kRun; ++ahead) {
          const uint32_t r =
              drawRange.remainder(static_cast<uint32_t>(draws.peek(static_cast<size_t>(ahead))));
          // Written at the end of the list, and kept by counting it, with no branch.
          list[count] = {at + ahead, r};
          count += flags.mayBeAcceptableAt(r) && flags.isAcceptableAt(r);
        }
        draws.discard(kRun);
      }
      slot.count = count;
      slot.ready.store(k + 1, std::memory_order_release);
      slot.listed.ring();
      // A chunk at a time, so that every jump is over the same count, whose polynomial the
      // source keeps.
      const uint64_t next = nextChunk_.fetch_add(1, std::memory_order_relaxed);
      for (++k; k < next; ++k) draws.discard(chunkSize_);
    }
  }

  FlagView flags_;
  FixedDivisor drawRange_;
  int scannerCount_;
  uint32_t chunkSize_;  // a multiple of Draws::kAhead
  uint64_t origin_ = 0;
  std::vector<std::unique_ptr<Slot>> slots_;
  // Set by the group's stop, with release (nothing to publish but the stop itself); rings every
  // slot's `freed`.
  alignas(64) std::atomic<bool> stop_{false};
  alignas(64) std::atomic<uint64_t> nextChunk_{0};  // the chunk that no scanner has taken yet
  // Told to stop through stop_, which they look at while they wait for a slot.
  ThreadGroup scanners_{"scanner", ThreadGroup::Shortfall::stopsAll, [this] {
                          stop_.store(true, std::memory_order_release);
                          for (const std::unique_ptr<Slot>& slot : slots_) slot->freed.ring();
                        }};
};

}  // namespace maze::detail
