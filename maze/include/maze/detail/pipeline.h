// The pipeline driver: openings taken on the taker (the thread that called generateMaze) and
// joined on a thread of their own, the joiner.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "maze/detail/draw_scan.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/parallel_openings.h"
#include "maze/detail/prefetch.h"
#include "maze/detail/run_plan.h"
#include "maze/detail/taken_ring.h"
#include "maze/detail/thread_group.h"
#include "maze/detail/waiting.h"
#include "maze/draws.h"

namespace maze::detail {

// Which cell an opening takes depends on the grid and the draws alone, never on the forest, so
// the calling thread (the taker) goes on taking openings while a second thread (the joiner) joins
// them in order and makes the end test after each join. The two share nothing but a ring of
// openings, handed over a batch at a time, and their counts; the taker waits while the ring is
// full, the joiner while it is empty. The joiner, a long way behind the openings it joins,
// fetches their forest entries well ahead.
//
// When the end test holds, the joiner says after how many joins and stops; so does the taker,
// which undoes the openings it took past that one (fewer than the ring holds) and sets the draws
// back to where that one left them (TakenRing, a snapshot every snapshotEvery openings). The
// grid, the forest and the draws end exactly as the core's run() leaves them, however fast
// either thread runs.
//
// The deciders join the openings that they decide (BandJoins, LocalJoins): the joiner waits
// until they are done, and goes on from there, or stops at once if their joins found the end.
template <class Core>
requires PeekingSource<typename Core::Source>
class Pipeline {
 public:
  using Draws = typename Core::Source;

  // The joiner's step: joins opening k (openingAt(k)) of the `available` in hand, first fetching
  // what the joins of the later ones will read, and makes the end test. True once the first and
  // the last cell are joined. `last`: these are the run's last joins, after the deciders' bands
  // (a few percent of the openings), which meet the grid's largest sets. On the joiner; the
  // benchmark runs it alone, over a list made beforehand.
  template <class OpeningAt>
  [[gnu::always_inline]] static bool joinNext(Forest& forest, uint64_t k, uint64_t available,
                                              const OpeningAt& openingAt, bool last) {
    return last ? joinFetchingAhead<kJoinsIntoLargeSetsAhead>(forest, k, available, openingAt)
                : joinFetchingAhead<kJoinerJoinsAhead>(forest, k, available, openingAt);
  }

  Pipeline(Core& core, PipelineShape shape)
      : core_(core),
        fetchGridAhead_(core),
        shape_(shape),
        ring_(core, shape.ringSize, shape.snapshotEvery),
        decides_(ParallelOpenings<Core>::suits(core, shape.deciders, shape.deciderLength)),
        bandForest_(core.forest()) {}

  // Generates on the taker (this thread) and the joiner, with the deciders and the scanners that
  // the shape names; false, with nothing done, when the joiner cannot be started, so that the
  // caller generates on one. What runs out of memory is thrown, once every thread has ended. On the
  // taker.
  bool run() {
    if (shape_.scanners >= 2)
      scan_ = std::make_unique<DrawScan<Draws>>(core_.grid().view(), core_.drawRange(),
                                                shape_.scanners, shape_.scanChunk);
    // Told to stop (should the taker fail), the joiner finds the deciders and the taker done,
    // joins what is in the ring and ends.
    ThreadGroup joiner("joiner", ThreadGroup::Shortfall::stopsAll, [this] {
      takerDone_.store(true, std::memory_order_release);
      bandsDone_.store(true, std::memory_order_release);
      takerBell_.ring();
    });
    const auto join = [this, forest = core_.forest(), shape = shape_](int) {
      joinAll(forest, shape);
    };
    if (joiner.start(1, join) == 0) return false;
    core_.useScan(scan_.get());
    const uint64_t taken = takeAll();
    joiner.join();
    finish(taken, joinCount_);
    core_.useScan(nullptr);
    return true;
  }

 private:
  // An opening and the count of draws made once it was taken, as the deciders hand them on too
  // (opening.h).
  using Taken = detail::Taken;
  using Snapshot = typename Core::DrawsSnapshot;

  // Waits for room for a batch after `taken` openings, and for the last opening joined, whose
  // count of draws the end needs. False once the joiner has found the end. On the taker.
  bool awaitRoom(uint64_t taken) const {
    bool stopped = false;
    joinerBell_.await(
        [&] {
          stopped = stop_.load(std::memory_order_acquire);
          return stopped || taken + shape_.batch - joinedCount_.load(std::memory_order_acquire) <
                                shape_.ringSize;
        },
        kSpinThenSleep);
    return !stopped;
  }

  // The taker: takes openings until the joiner has found the end or every cell is open. Gives
  // how many it took. On the taker.
  uint64_t takeAll() {
    const auto beforeDraws = [this] { fetchGridAhead_(); };
    uint64_t taken = 0;
    if (decides_) takeDecided(taken);
    while (!joinedAll_ && core_.grid().closedCount() > 0) {
      if (!awaitRoom(taken)) break;
      for (uint64_t k = 0; k < shape_.batch && core_.grid().closedCount() > 0; ++k) {
        ring_.take(core_, taken, core_.takeOne(beforeDraws));
        ++taken;
      }
      publishTaken(taken);
    }
    takerDone_.store(true, std::memory_order_release);
    takerBell_.ring();
    return taken;
  }

  // While many cells are acceptable, the openings decided on the deciders' threads
  // (ParallelOpenings), put in the ring as takeAll() puts them, a batch at a time: in sparse
  // windows once sparseWindowAcceptableCells() (N/8) or fewer are, and while more than
  // decidersEndAcceptableCells() (N/64) are on a grid of many rows. There the last windows are
  // joined by the joiner, and the deciders keep it busier than the taker and the scanners of the
  // scanned tail do. On a grid of one row or one column, where every closed cell is acceptable and
  // the deciders join all but the last two windows, they go on to the end. On a grid of up to
  // kHostWatchedCells cells they also stop where the host of a virtual machine takes the CPUs
  // (PipelineShape::hostLookEvery). On the taker.
  void takeDecided(uint64_t& taken) {
    using Decided = ParallelOpenings<Core>;
    Decided decided(core_, shape_.deciders, shape_.deciderLength, shape_.hostLookEvery);
    const uint64_t batchMask = shape_.batch - 1;
    // The joiner has found the end: the openings not yet handed on are not wanted.
    const auto joinerDone = [this] { return stop_.load(std::memory_order_acquire); };
    const auto hand = [&](const Taken* openings, size_t count, const Snapshot& windowStart,
                          bool joined) {
      if (joined) {
        // Joined by the deciders: counted, and never in the ring.
        ring_.keepSnapshots(taken, taken + count, windowStart);
        taken += count;
        core_.countBandJoined(count);
        return count;
      }
      if (!bandsDone_.load(std::memory_order_relaxed)) publishBands(decided, taken);
      size_t handed = 0;
      while (handed < count) {
        if ((taken & batchMask) == 0) {
          publishTaken(taken);
          if (!awaitRoom(taken)) break;
        }
        const uint64_t end =
            std::min(taken + shape_.batch - (taken & batchMask), taken + (count - handed));
        ring_.keepSnapshots(taken, end, windowStart);
        for (; taken < end; ++taken, ++handed) {
          // The joiner read these lines last: they are fetched for writing ahead.
          __builtin_prefetch(&ring_[taken + 32], 1);
          ring_[taken] = openings[handed];
        }
      }
      return handed;
    };
    decided.run(hand, joinerDone);
    if (!bandsDone_.load(std::memory_order_relaxed)) publishBands(decided, taken);
    joinedAll_ = decided.joinedAll();
    publishTaken(taken);
  }

  // The taker's openings in the ring, up to `taken`, for the joiner. On the taker.
  void publishTaken(uint64_t taken) {
    takenCount_.store(taken, std::memory_order_release);
    takerBell_.ring();
  }
  // The joiner's joins, up to `joined`, for the taker. On the joiner.
  void publishJoined(uint64_t joined) {
    joinedCount_.store(joined, std::memory_order_release);
    joinerBell_.ring();
  }

  // The deciders are done joining the first `taken` openings: the joiner goes on from there,
  // with the forest they left. On the taker.
  void publishBands(const ParallelOpenings<Core>& decided, uint64_t taken) {
    bandForest_ = decided.forest();
    bandJoined_ = taken;
    bandsDone_.store(true, std::memory_order_release);
    takerBell_.ring();
  }

  // The joiner: joins the openings in order until the first and the last cell are joined, and
  // leaves the number of joins in joinCount_. It reads its own copies of the forest and the
  // sizes, apart from the lines that the taker writes.
  void joinAll(Forest forest, const PipelineShape shape) {
    const typename TakenRing<Core>::View ring = ring_.view();
    const uint64_t batchMask = shape.batch - 1;
    const auto openingAt = [ring](uint64_t k) { return ring.openingAt(k); };
    uint64_t joined = 0;
    uint64_t available = 0;
    if (decides_) {
      // Asleep after a while: on a thin grid that is all of the deciders' phase, and the
      // joiner's core is one more decider's (see planRun).
      takerBell_.await([this] { return bandsDone_.load(std::memory_order_acquire); },
                       kSpinThenSleep);
      forest = bandForest_;
      joined = bandJoined_;
      available = joined;
      publishJoined(joined);
    }
    // After the deciders' joins, the joins left are the run's last.
    const bool last = joined > 0;
    for (bool end = forest.isJoined(); !end;) {
      if (joined == available || (joined & batchMask) == 0) {
        available = awaitOpenings(joined);
        // Every cell is open and joined: the end test held at the last join at the latest.
        if (available == joined) break;
      }
      end = joinNext(forest, joined, available, openingAt, last);
      ++joined;
      if ((joined & batchMask) == 0) publishJoined(joined);
    }
    joinCount_ = joined;
    stop_.store(true, std::memory_order_release);
    joinerBell_.ring();
  }

  // The count of openings taken, once it is past joined or the taker has stopped. On the joiner.
  uint64_t awaitOpenings(uint64_t joined) {
    uint64_t available = takenCount_.load(std::memory_order_acquire);
    if (available > joined) return available;
    takerBell_.await(
        [&] {
          return takerDone_.load(std::memory_order_acquire) ||
                 takenCount_.load(std::memory_order_acquire) > joined;
        },
        kSpinThenSleep);
    return takenCount_.load(std::memory_order_acquire);
  }

  // Undoes the openings taken past the last join and sets the draws back to where it left them. On
  // the taker, once the joiner has ended.
  void finish(uint64_t taken, uint64_t joined) {
    ring_.undoPast(core_, taken, joined);
    core_.finish();
  }

  // The taker's.
  Core& core_;
  GridPrefetch<Core> fetchGridAhead_;
  PipelineShape shape_;
  TakenRing<Core> ring_;  // the openings in flight, and the snapshots of their draws
  std::unique_ptr<DrawScan<Draws>> scan_;  // with two scanners or more
  // Openings decided, and joined, on the deciders' threads while many cells are acceptable.
  bool decides_;
  bool joinedAll_ = false;  // by the deciders' joins: no more openings are taken
  // The forest and the count of openings that the deciders joined, from the taker.
  Forest bandForest_;
  uint64_t bandJoined_ = 0;
  // The joiner's, read once it has ended.
  uint64_t joinCount_ = 0;
  // Each written by one thread and read by the other: the taker's on one line, the joiner's on
  // another. The taker's (and the joiner group's stop, which sets the last two):
  // takenCount_ (openings in the ring; its release publishes them, acquired in awaitOpenings),
  // takerDone_ (it takes no more), bandsDone_ (its release publishes bandForest_ and
  // bandJoined_, acquired by the joiner before it reads them); each store rings takerBell_,
  // on which the joiner waits.
  alignas(64) std::atomic<uint64_t> takenCount_{0};
  std::atomic<bool> takerDone_{false};
  std::atomic<bool> bandsDone_{false};
  Doorbell takerBell_;
  // The joiner's: joinedCount_ (openings joined, so their ring entries free; acquired by the
  // taker in awaitRoom) and stop_ (it found the end: the taker takes no more); each store
  // rings joinerBell_, on which the taker waits.
  alignas(64) std::atomic<uint64_t> joinedCount_{0};
  std::atomic<bool> stop_{false};
  Doorbell joinerBell_;
};

}  // namespace maze::detail
