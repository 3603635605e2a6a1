// Openings decided on several threads at once, while many cells are acceptable.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "maze/cpus.h"
#include "maze/detail/band_decisions.h"
#include "maze/detail/band_joins.h"
#include "maze/detail/draw_order_merge.h"
#include "maze/detail/fixed_divisor.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/local_joins.h"
#include "maze/detail/run_plan.h"
#include "maze/detail/segment_reading.h"
#include "maze/detail/shares.h"
#include "maze/detail/thread_group.h"
#include "maze/detail/waiting.h"
#include "maze/detail/window_plan.h"
#include "maze/draws.h"

namespace maze::detail {

// For the tests: where set, each decider calls it at the start of each step, before it claims
// anything, with its number and the step's. None in the program.
using DeciderStepHook = void (*)(int decider, uint64_t step);
inline DeciderStepHook deciderStepHook = nullptr;

// While many cells are acceptable, an opening takes the first of its values that names an
// acceptable cell, long before its budget runs out; whether a value names one, and what opening
// its cell changes, depend only on the flag of its cell and the open states of its 3 x 3
// neighbourhood, which only openings of cells in that neighbourhood change. So the values are
// taken a window at a time, and the cells are cut into D bands of consecutive indices, as many as
// there are deciders (threads). A band's values of the window (each segment's values sorted by
// band as it is read) are decided by one decider, in order, against the grid as the window found
// it, opening their cells as it goes:
// exactly as drawing one at a time would, as long as none of them reads or writes what a value
// of another band does.
//
// That holds for a value whose neighbourhood lies inside its band: R = cols + 1 cells from each
// of its ends (1 on a grid of one row). The others, and every value with one of them before it
// in its neighbourhood, are left pending: the taker decides them afterwards, in the
// order of the draws, against the grid as the deciders left it. No value that a decider decided
// can have changed what a pending one reads, unless it came before it: one that came after it
// in its neighbourhood is pending itself. So every value is decided as drawing them one at a
// time decides it, and the openings are handed on in the order of their values.
//
// The windows follow each other with no gap, an opening's draws running on from one into the
// next. A window is read in segments, a few for each decider, each from a source of its own and
// claimed by whichever decider is free, and sorted by band for all of them to read; the openings
// of each group of segments are later gathered in order. Each band's decisions and joins of a
// window, and each group's gathering, is a task claimed by whichever decider comes to it first,
// decider k trying band k's and group k's first: a decider that the system holds back leaves its
// tasks to the others. The taker decides a window's pending
// values while the deciders decide the next one: a value of the next window with one of them in its
// neighbourhood is pending too, and the deciders' openings write no grid word that the taker's may,
// unless by an atomic read-modify-write (BandDecisions). So the deciders wait for the taker only at
// a window's joins, and not even there unless its own work takes longer than theirs. A window is
// decided only while the opening that runs into it stays within its budget there (draws 1 .. 10N-1
// take an acceptable cell and nothing else). When the windows stop (too few acceptable cells left,
// the budget, no more openings wanted, or the host of a virtual machine taking the CPUs) the
// source is set just past the last value taken.
//
// A flag only goes from set to clear, so a value that names an unacceptable cell when it is read
// names one when it is decided. From sparseWindowAcceptableCells() (N/8) acceptable cells on, the
// windows are sparse: a segment keeps only the values whose flag the decider that reads it finds
// set as it reads them, while the window before is decided (the flags read with atomic loads), and
// the windows are longer, so that each keeps about as many values as a window with many acceptable
// cells holds.
//
// The deciders can also join the openings of the bands, each band's as a task of the step two
// windows on, once the pending ones are decided: on a grid of one row or one column all of them
// (BandJoins); on others those that meet sets inside the band alone (LocalJoins), the taker
// making the rest once the bands are done with the window, and only then handing the window's
// openings on; the bands join the next window once it has.
//
// This class is the threads and their protocol; the parts that it runs are each in a file of
// their own: the windows' shapes (WindowPlan, window_plan.h), the reading of a segment
// (SegmentReader, segment_reading.h), a band's decisions (BandDecisions,
// band_decisions.h), and the merge in draw order: the pending values decided and the openings
// gathered (draw_order_merge.h).
template <class Core>
class ParallelOpenings {
 public:
  using Draws = typename Core::Source;
  using Snapshot = typename Core::DrawsSnapshot;
  using Tally = typename Core::Tally;

  // Whether D bands of windows of D x deciderLength values serve the grid (WindowPlan::suits).
  static bool suits(const Core& core, int deciders, uint32_t deciderLength) {
    return WindowPlan::suits(core.rows(), core.cols(), deciders, deciderLength);
  }

  // Whether a grid's sets are runs of consecutive cells, which the deciders join all of
  // (BandJoins): a grid of one row or one column.
  static bool joinsRuns(const Core& core) { return isThin(core.rows(), core.cols()); }

  // D deciders, windows of D x deciderLength values (deciderLength a multiple of Draws::kAhead),
  // while more than decidersEndAcceptableCells() (run_plan.h) cells are acceptable. Needs
  // suits(core, D, deciderLength) and no opening taken yet. The deciders join the openings of every
  // window but the last two (on a grid of many rows, until most joins meet edge sets); forest()
  // then gives the forest that the joins leave. Once no more than sparseWindowAcceptableCells()
  // (run_plan.h) cells are acceptable, the windows are sparse: a segment keeps only the values that
  // name a cell acceptable as it is read, and the windows are longer, as many times as the
  // acceptable cells are fewer than all of them (a power of two, up to WindowPlan::kMostGrowth), so
  // that about as many values are kept as there are in other windows. With hostLookEvery above
  // zero (planRun's, on a grid of up to kHostWatchedCells cells), the taker looks that often
  // whether the host of a virtual machine takes the CPUs (HostWatch), and the deciders stop once it
  // does.
  ParallelOpenings(Core& core, int deciders, uint32_t deciderLength,
                   std::chrono::nanoseconds hostLookEvery = std::chrono::nanoseconds{0})
      : core_(core),
        hostLookEvery_(hostLookEvery),
        deciderCount_(deciders),
        segmentsADecider_(segmentsADeciderFor(deciderLength)),
        plan_(core.cellCount(), deciders * segmentsADecider_,
              deciderLength / static_cast<uint32_t>(segmentsADecider_)),
        length_(static_cast<uint64_t>(deciderLength) * static_cast<uint64_t>(deciders)),
        decidersEndAcceptableCells_(decidersEndAcceptableCells(core.rows(), core.cols())),
        reach_(WindowPlan::reachOf(core.rows(), core.cols())),
        bandSize_((core.cellCount() + deciders - 1) / deciders),
        bandOf_(static_cast<uint32_t>(bandSize_)),
        windows_{core.drawsSnapshot(), core.drawsSnapshot(), core.drawsSnapshot(),
                 core.drawsSnapshot()} {}
  ParallelOpenings(const ParallelOpenings&) = delete;
  ParallelOpenings& operator=(const ParallelOpenings&) = delete;
  ~ParallelOpenings() { stop(); }

  // An opening taken, and the count of draws made once it was.
  using Taken = detail::Taken;

  // Takes the openings, a window at a time, from where the source stands at an opening's start,
  // handing them on a window at a time, in order: hand(taken, count, windowStart, joined), with a
  // snapshot of the source from before them, gives how many of the count it took; the rest, and
  // every later opening, are undone. `joined`: the deciders join these openings, and are done
  // with them once the next window is handed on or run() returns; all of them must be taken.
  // handedEnough() says whether the openings handed on so far are all that is wanted (the
  // joiner has found the end among them): from then on no window is released, and none handed
  // on. False, with nothing done, when the deciders cannot be had. Should a decider run out of
  // memory, std::bad_alloc is thrown once they have all ended. On the taker.
  //
  // Window g's turn: once the deciders have made every task of step g (decided the bands' values
  // of g, read the segments of g+1, and gathered the openings of g-2 and joined the bands'),
  // the taker releases window g+1 to them; then, while they decide it, makes
  // the edge joins of g-2 and hands g-2 on, and decides g's pending values. So no decider waits
  // for the taker's own work unless it takes longer than theirs.
  template <class Hand, class HandedEnough>
  bool run(Hand&& hand, HandedEnough&& handedEnough) {
    if (core_.grid().acceptableCount() <= decidersEndAcceptableCells_ || !start()) return false;
    Snapshot resume = core_.drawsSnapshot();
    uint64_t resumeAt = resume.drawCount;
    bool wanted = true;
    // Hands on the first `upTo` of a window's `count` openings; once it has handed fewer than
    // all, the rest, and every later opening, are undone.
    const auto handOn = [&](const Snapshot& window, const Taken* taken, size_t count, bool joined,
                            size_t upTo) {
      const size_t handed = wanted && upTo > 0 ? hand(taken, upTo, window, joined) : 0;
      if (handed > 0) {
        resume = window;
        resumeAt = taken[handed - 1].drawsAfter;
      }
      if (handed < count) {
        wanted = false;
        for (size_t k = handed; k < count; ++k) undone_.push_back(taken[k].opening);
      }
    };
    for (uint64_t g = 0;; ++g) {
      awaitCount(stepped_, tasksThrough(g));
      // The counts now; the summary groups that the window may have emptied once the next one
      // is released. Meanwhile only the sparse reading reads the summary, and a bit left set
      // over no flag costs it one flag test; here, a miss a group, the settling held up every
      // decider.
      for (const std::unique_ptr<Decider>& decider : deciders_)
        core_.settle(decider->tally, true, &emptiedLater_);
      noteLastTaken(g);
      // Found while the deciders made the step, rather than once they have decided the next
      // window too.
      if (wanted && handedEnough()) wanted = false;
      // The next window is decided as long as the opening that it goes on with stays within its
      // budget there: draws 1 .. 10N-1 take an acceptable cell, and nothing else. Window g's
      // pending values are not decided yet: what they take can only move the last value taken
      // later, so the test holds for them too.
      const bool more =
          wanted && plan_.endOf(g + 1) - lastTaken_ <= WindowPlan::budgetOf(core_.cellCount()) &&
          core_.grid().acceptableCount() > decidersEndAcceptableCells_ && !hostTakes_;
      if (more) {
        // The deciders read the window after it meanwhile.
        plan_.planAfter(g, core_.grid().acceptableCount());
        Snapshot& next = windows_[(g + 1) & kWindowRing];
        next = windows_[g & kWindowRing];
        next.draws.discard(lengthOf(g));
        next.drawCount += lengthOf(g);
        // Its segments are claimed afresh: the deciders are done with the window four before.
        readClaims_[(g + 2) & kWindowRing].store(readClaimsOf(g + 2), std::memory_order_relaxed);
        released_.store(g + 2, std::memory_order_release);
        takerBell_.ring();
        // While they decide it: should the host of a virtual machine take their CPUs, each
        // decider runs only when the host lets it, and a task that one has begun holds up the
        // step until the host lets it go on; the window released is their last, and the
        // pipeline makes the rest.
        if (host_ && host_->takesTheCpus()) hostTakes_ = true;
      }
      core_.settleGroups(emptiedLater_);
      // Window g-2, which the deciders have gathered and joined but for its edge joins: once
      // they are made, its openings are handed on, up to the one after which the first and the
      // last cell are joined, if there is one.
      std::optional<uint64_t> end;
      if (g >= 2) {
        const uint64_t w = g - 2;
        const bool joined = w < joinedUntil_;
        if (joined && localJoins_ != nullptr) end = localJoins_->joinEdges();
        const uint64_t endDraws = end ? *end : UINT64_MAX;
        if (!end) {
          // Once most joins meet edge sets, the joiner makes them, beside the deciders, faster
          // than the taker between two windows: the bands join no more.
          if (joined && localJoins_ != nullptr) {
            size_t openings = 0;
            for (const std::unique_ptr<SegmentGroup>& group : groups_)
              openings += group->gatheredCount[w & 1];
            if (localJoins_->edgeCount() * kEdgeJoinsOneIn > openings) joinedUntil_ = w + 1;
          }
          edged_.store(w + 1, std::memory_order_release);
          takerBell_.ring();
          decidePending(g);
          noteLastTaken(g);
        }
        for (const std::unique_ptr<SegmentGroup>& group : groups_) {
          const Taken* const taken = group->gathered[w & 1].data();
          const size_t count = group->gatheredCount[w & 1];
          handOn(windows_[w & kWindowRing], taken, count, joined,
                 takenUpTo(taken, count, endDraws));
        }
        joinedAll_ = end.has_value();
      } else {
        decidePending(g);
        noteLastTaken(g);
      }
      if (end || !wanted) {
        // Every later opening is undone: windows g-1 and g, and g+1 once it is decided.
        if (g >= 1) undoTaken(g - 1);
        undoTaken(g);
        if (more) {
          awaitCount(decided_, (g + 2) * deciderCount());
          for (const std::unique_ptr<Decider>& decider : deciders_) core_.settle(decider->tally);
          undoTaken(g + 1);
        }
        break;
      }
      if (!more) {
        // The last two windows' openings, gathered here, in order.
        for (uint64_t w = g >= 1 ? g - 1 : g; w <= g; ++w) {
          if (!wanted) {
            undoTaken(w);
            continue;
          }
          const size_t count = gather(w, 0, readers_.size(), taken_, heads_);
          handOn(windows_[w & kWindowRing], taken_.data(), count, false, count);
        }
        break;
      }
    }
    stop();
    if (deciderThreads_.outOfMemory()) throw std::bad_alloc();
    for (const Opening& opening : undone_) core_.undo(opening);
    core_.rewind(resume, resumeAt);
    return true;
  }

  // Whether the deciders' joins found the first and the last cell joined: no opening is wanted
  // after the last one handed on. On the taker, after run().
  bool joinedAll() const { return joinedAll_; }

  // The forest as the deciders' joins left it, with the end test's state; as the core's stands
  // when they join nothing. On the taker, after run().
  Forest forest() const {
    if (joins_ != nullptr) return joins_->forest();
    if (localJoins_ != nullptr) return localJoins_->forest();
    return core_.forest();
  }

 private:
  // The windows whose parts, segments and starts are kept at once: g-2 .. g+1, in a ring. The
  // less one, as a mask.
  static constexpr uint64_t kWindowRing = SegmentReader<Core>::kSlots - 1;

  // A band of cells: its decisions and its parts of the last four windows. Band b's decisions
  // and joins of each window are made by whichever decider claims them (Claims), most often
  // decider b.
  struct Band {
    Band(const CellRange& cells, int32_t reach) : decisions(cells.first, cells.end, reach) {}
    BandDecisions<Core> decisions;
    BandPart parts[kWindowRing + 1];
  };

  // Segments firstSegmentOf(k) .. of each window, segmentsADecider_ of them: their openings
  // of the last two windows, gathered in draw order by whichever decider claims them, most often
  // decider k.
  struct SegmentGroup {
    explicit SegmentGroup(size_t deciderLength)
        : gathered{TakenList(deciderLength), TakenList(deciderLength)} {}
    TakenList gathered[2];  // by the window's parity; written first by a decider
    size_t gatheredCount[2] = {0, 0};
  };

  // What each decider keeps for itself: what its openings changed, of whichever bands (for the
  // taker), and its places in the parts as it gathers.
  struct alignas(64) Decider {  // its tally written at every opening: on lines of its own
    Tally tally;
    std::vector<PartHead> heads;
  };

  // The claims of band k's tasks and of segment group k's, each the step whose task is claimed
  // next: a decider at step g claims one by moving it from g to g+1, so each task of a step is
  // made once, by the first decider to find it free. The gathers and joins begin at step 2.
  // Relaxed: what a task reads of the steps before, whoever made them, is published by their
  // count of stepped_ and the taker's release of the step. On a line of its own.
  struct alignas(64) Claims {
    std::atomic<uint64_t> decide{0};
    std::atomic<uint64_t> gather{2};
    std::atomic<uint64_t> join{2};
  };

  // The bands stop joining after a window in which more than one join in kEdgeJoinsOneIn is an edge
  // join.
  static constexpr size_t kEdgeJoinsOneIn = 2;

  // A window's values are read in segments, up to kMostSegmentsADecider for each decider, each
  // claimed by whichever decider is free at the end of its step (readClaimed()): so one that the
  // system holds back, or whose band took longer, reads fewer. Segments of `deciderLength` / k
  // values, the largest such k that keeps them a multiple of Draws::kAhead.
  static constexpr int kMostSegmentsADecider = 4;
  static int segmentsADeciderFor(uint32_t deciderLength) {
    int k = kMostSegmentsADecider;
    while (k > 1 && deciderLength % (static_cast<uint32_t>(k) * Draws::kAhead) != 0) k /= 2;
    return k;
  }

  // Window g's start and length, once g can be read (WindowPlan).
  uint64_t windowStart(uint64_t g) const { return plan_.windowStart(g); }
  uint64_t lengthOf(uint64_t g) const { return plan_.lengthOf(g); }
  uint64_t deciderCount() const { return static_cast<uint64_t>(deciderCount_); }

  // The tasks counted in stepped_ over steps 0 .. g: every step decides the D bands and reads
  // the S segments of the window after it; from step 2 on, it also gathers the D segment groups
  // and joins the D bands of the window two before.
  uint64_t tasksThrough(uint64_t g) const {
    const uint64_t d = deciderCount();
    const uint64_t s = readers_.size();
    return (g + 1) * (d + s) + (g >= 1 ? 2 * d * (g - 1) : 0);
  }

  // Claims a task of step g (Claims) unless another decider has. On a decider.
  static bool claim(std::atomic<uint64_t>& next, uint64_t g) {
    uint64_t expected = g;
    return next.load(std::memory_order_relaxed) == g &&
           next.compare_exchange_strong(expected, g + 1, std::memory_order_relaxed);
  }

  // Starts the deciders on the first window, which begins where the source stands. False, with
  // none running, when not all of them can be started: each waits until every decider has counted
  // read_. On the taker.
  bool start() {
    released_.store(1, std::memory_order_relaxed);
    for (uint64_t g = 0; g < 2; ++g)
      readClaims_[g].store(readClaimsOf(g), std::memory_order_relaxed);
    const auto segmentLength = static_cast<size_t>(plan_.segmentLength());
    for (int t = 0; t < deciderCount_; ++t) {
      bands_.push_back(std::make_unique<Band>(bandCells(core_.cellCount(), bandSize_, t), reach_));
      groups_.push_back(
          std::make_unique<SegmentGroup>(segmentLength * static_cast<size_t>(segmentsADecider_)));
      deciders_.push_back(std::make_unique<Decider>());
    }
    claims_ = std::make_unique<Claims[]>(static_cast<size_t>(deciderCount_));
    for (int s = 0; s < deciderCount_ * segmentsADecider_; ++s) {
      readers_.push_back(
          std::make_unique<SegmentReader<Core>>(core_.draws(), segmentLength, deciders_.size()));
    }
    for (std::vector<uint32_t>& window : bandStarts_)
      window.resize(readers_.size() * (bands_.size() + 1));
    // The first two windows, with the cells acceptable as they begin.
    plan_.begin(core_.grid().acceptableCount());
    joinedUntil_ = UINT64_MAX;
    if (joinsRuns(core_)) {
      joins_ = std::make_unique<BandJoins>(core_.forest(), core_.cellCount(), bandSize_,
                                           deciderCount_, &quit_);
    } else {
      localJoins_ = std::make_unique<LocalJoins>(core_.forest(), core_.rows(), core_.cellCount(),
                                                 bandSize_, deciderCount_);
    }
    undone_.reserve(static_cast<size_t>(2 * length_));
    if (hostLookEvery_.count() > 0)
      host_.emplace(hostLookEvery_, hostLookEvery_ * HostWatch::kSpanLooks);
    if (deciderThreads_.start(deciderCount_, [this](int t) { decide(t); }) < deciderCount_) {
      // Those started read the first window and wait, touching nothing: it is as if none were.
      deciderThreads_.join();
      joins_.reset();
      localJoins_.reset();
      joinedUntil_ = 0;
      return false;
    }
    return true;
  }

  // Stops the deciders and waits for them. On the taker.
  void stop() { deciderThreads_.stop(); }

  // Fails as the allocation did when a decider has run out of memory: it told the others to
  // stop (quit_), which nothing else does while run() goes on. On the taker.
  void failIfStopped() const {
    if (quit_.load(std::memory_order_acquire)) throw std::bad_alloc();
  }

  // Waits until `count` reaches `target` (stepped_: tasksThrough(g), every task of steps 0 .. g;
  // decided_: (g+1) x D, every band decided in windows 0 .. g), and acquires what its counts
  // published. On the taker.
  void awaitCount(const std::atomic<uint64_t>& count, uint64_t target) const {
    awaitUnlessQuit(deciderBell_, [&] { return count.load(std::memory_order_acquire) >= target; });
    failIfStopped();
  }

  // Waits on `bell` until ready() holds or the deciders are told to stop; true if told to stop.
  // Any thread.
  template <class Ready>
  bool awaitUnlessQuit(const Doorbell& bell, const Ready& ready) const {
    bool quit = false;
    bell.await(
        [&] {
          quit = quit_.load(std::memory_order_acquire);
          return quit || ready();
        },
        kSpinThenSleep);
    return quit;
  }

  // Counts a decider's `tasks` of step g in stepped_, with release, publishing what they wrote;
  // the decider whose count ends the step rings the bell. Every count of a step comes before
  // any of the next, which the taker releases only once it has them all. On a decider.
  void countTasks(uint64_t g, uint64_t tasks) {
    if (tasks == 0) return;
    const uint64_t counted = stepped_.fetch_add(tasks, std::memory_order_acq_rel) + tasks;
    if (counted == tasksThrough(g)) deciderBell_.ring();
  }

  // Counts one more band decided, in decided_, or one more decider done with the first window's
  // reading, in read_, with release, publishing what it wrote; the last of a window's D counts
  // rings the bell, since only that count ends a wait. On a decider.
  void countStep(std::atomic<uint64_t>& count) {
    const uint64_t counted = count.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (counted % deciderCount() == 0) deciderBell_.ring();
  }

  // The group's stop: quit_, and every bell that a thread may wait on while it is set. Any
  // thread.
  void tellToQuit() {
    quit_.store(true, std::memory_order_release);
    takerBell_.ring();
    deciderBell_.ring();
    if (joins_) joins_->wake();
  }

  // The openings taken in segments first .. end-1 of window g, in the order of the draws, into
  // takenList (gatherInDrawOrder). Gives how many. On the taker (every segment of the last two
  // windows) or on the decider that claimed segment group k (from firstSegmentOf(k)).
  size_t gather(uint64_t g, size_t first, size_t end, TakenList& takenList,
                std::vector<PartHead>& heads) const {
    const auto w = static_cast<unsigned>(g & kWindowRing);
    const auto partOf = [&](size_t b) -> const BandPart& { return bands_[b]->parts[w]; };
    const auto segmentOf = [&](size_t segment) {
      const SegmentReader<Core>& reader = *readers_[segment];
      return SegmentValues{reader.values(w), reader.kept(w)};
    };
    return gatherInDrawOrder(bands_.size(), first, end, partOf, segmentOf, bandOf_,
                             windows_[w].drawCount, takenList, heads);
  }

  // Every opening taken in window g's parts, undone: the deciders', and the pending values'
  // once the taker has decided them. On the taker.
  void undoTaken(uint64_t g) {
    for (const std::unique_ptr<Band>& band : bands_)
      detail::undoTaken(band->parts[g & kWindowRing], undone_);
  }

  // Counts window g's openings, once its pending values are decided, in where the last one
  // taken so far lies. On the taker.
  void noteLastTaken(uint64_t g) {
    for (const std::unique_ptr<Band>& band : bands_) {
      const int64_t last = band->parts[g & kWindowRing].lastTaken;
      if (last >= 0)
        lastTaken_ = std::max(lastTaken_, windowStart(g) + static_cast<uint64_t>(last) + 1);
    }
  }

  // Decides window g's pending values, in the order of the draws (detail::decidePending), while
  // the deciders may decide window g+1. On the taker.
  void decidePending(uint64_t g) {
    detail::decidePending(
        core_, pendingTally_, bands_.size(),
        [&](size_t b) -> BandPart& { return bands_[b]->parts[g & kWindowRing]; }, pendingHeads_);
    core_.settle(pendingTally_, false);
  }

  // The joins of band t's openings of window g, once its pending values are decided, each at its
  // position: the count of draws made once it was taken, as its Taken's drawsAfter. False once
  // the deciders are told to stop, with the joins left unfinished. On the decider that claimed
  // them.
  bool joinWindow(int t, uint64_t g) {
    const BandPart& part = bands_[static_cast<size_t>(t)]->parts[g & kWindowRing];
    const uint64_t base = windows_[g & kWindowRing].drawCount + 1;
    const size_t listed = part.openings.size() - 1;
    if (joins_) {
      joins_->touch(t, part.openings.data(), listed);
    } else {
      localJoins_->beginWindow(t);
    }
    size_t nextPending = 0;
    for (size_t k = 0; k < listed; ++k) {
      if (nextPending < part.pending.size() && part.pending[nextPending].opening == k) {
        const bool taken = (part.marks[part.pending[nextPending].mark] & BandPart::kTaken) != 0;
        ++nextPending;
        if (!taken) continue;
      }
      if (joins_) {
        if (!joins_->join(t, part.openings[k], base + part.offsets[k])) return false;
      } else {
        localJoins_->fetchAhead(t, part.openings.data(), k, listed);
        localJoins_->join(t, part.openings[k], base + part.offsets[k]);
      }
    }
    if (joins_) joins_->reached(t, base + lengthOf(g));
    return true;
  }

  // Segment s of window g, read from its own source (SegmentReader), into its row of band
  // starts. On the decider that claimed it.
  void readSegment(size_t s, uint64_t g) {
    const WindowShape& shape = plan_.shapeOf(g);
    const uint64_t segmentLength = shape.segmentLength;
    const uint64_t first = static_cast<uint64_t>(s) * segmentLength;
    const size_t bands = bands_.size();
    readers_[s]->read(core_, static_cast<unsigned>(g & kWindowRing), shape.start + first,
                      static_cast<uint32_t>(first), segmentLength, shape.sparse, bandOf_,
                      bandStarts_[g & kWindowRing].data() + s * (bands + 1));
  }

  // Window g's segment claims before any: the window in the high bits, the next segment to
  // claim in the low ones.
  static constexpr int kClaimedBits = 32;
  static constexpr uint64_t kClaimedMask = (uint64_t{1} << kClaimedBits) - 1;
  static uint64_t readClaimsOf(uint64_t g) { return g << kClaimedBits; }

  // Claims the next segment of window g that no decider has claimed, and reads it. False once
  // every one is claimed, or once the window's claims have made way for a later window's (a
  // decider that the system held back may come to a step after the others are done with it).
  // On a decider.
  bool readClaimed(uint64_t g) {
    std::atomic<uint64_t>& claims = readClaims_[g & kWindowRing];
    uint64_t claimed = claims.load(std::memory_order_relaxed);
    do {
      if (claimed >> kClaimedBits != g || (claimed & kClaimedMask) >= readers_.size()) return false;
    } while (!claims.compare_exchange_weak(claimed, claimed + 1, std::memory_order_relaxed));
    readSegment(static_cast<size_t>(claimed & kClaimedMask), g);
    return true;
  }

  // Segment group k: segmentsADecider_ segments from its first.
  size_t firstSegmentOf(size_t k) const { return k * static_cast<size_t>(segmentsADecider_); }

  // Decider t. Each step g: once the taker has released it, decides the bands' values of window
  // g (the taker may be deciding g-1's pending values meanwhile); gathers the segment groups'
  // openings of g-2, and, once the taker has made the edge joins of g-3, joins the bands'
  // openings of g-2, reading segments of g+1 while it waits for them; and reads the segments of
  // g+1 that no decider has claimed yet. Of each kind of task, it makes those that it claims
  // first (Claims), trying its own band or group first and then the others in turn: so a
  // decider that the system holds back leaves its tasks to the others, and delays the step only
  // by a task that it has begun; but for the first window, which every decider reads before any
  // decides it, and for the joins of a grid of one row or one column (BandJoins), where an edge
  // join waits for the next band's joins: if those are left to a decider held back, because the
  // others have each claimed a join and wait, the step waits for it. It counts what it made in
  // stepped_ as it ends the step. A decider claims one task at a time, and there are as many
  // bands as deciders: so while one waits in an edge join for a band whose joins no decider has
  // claimed, some decider is still to come to them, and the waits between bands that have
  // claimers end as they did with a decider a band.
  void decide(int t) {
    Decider& me = *deciders_[static_cast<size_t>(t)];
    const Core& core = core_;
    const size_t segments = readers_.size();
    const size_t bands = bands_.size();
    // The k-th band (or segment group) that decider t tries: its own, then those after it.
    const auto nth = [&](size_t k) { return (static_cast<size_t>(t) + k) % bands; };
    for (uint64_t g = 0;; ++g) {
      if (awaitUnlessQuit(takerBell_,
                          [&] { return released_.load(std::memory_order_acquire) > g; }))
        return;
      if (g == 0) {
        // Every segment of the first window is read, and every band has its cells as the grid
        // stands for the joins, before any is decided: each decider counts once it finds every
        // segment claimed, and has read those it claimed; so no decider goes on unless all of
        // them have started. Band t's bitmaps have their pages mapped first, on decider t:
        // their first writes in the windows would fault side by side on every decider.
        bands_[static_cast<size_t>(t)]->decisions.mapPages();
        if (joins_) {
          joins_->start(t, core.grid());
        } else {
          localJoins_->mapPages(t);
        }
        while (readClaimed(0)) {
        }
        countStep(read_);
        if (awaitUnlessQuit(deciderBell_, [&] {
              return read_.load(std::memory_order_acquire) >= deciderCount();
            }))
          return;
      }
      if (deciderStepHook != nullptr) deciderStepHook(t, g);
      const uint64_t w = g & kWindowRing;
      const uint32_t* const bandStarts = bandStarts_[w].data();
      uint64_t tasks = 0;
      for (size_t k = 0; k < bands; ++k) {
        const size_t b = nth(k);
        if (!claim(claims_[b].decide, g)) continue;
        // The band's values of each segment in turn, in order.
        const auto valuesOf = [&](size_t segment) {
          const uint32_t* const starts = bandStarts + segment * (bands + 1);
          return BandSlice{readers_[segment]->sorted(static_cast<unsigned>(w)) + starts[b],
                           starts[b + 1] - starts[b]};
        };
        Band& band = *bands_[b];
        band.decisions.decide(core, segments, valuesOf, band.parts[w], me.tally);
        countStep(decided_);
        ++tasks;
      }
      // The next window's segments, planned before this one was released, are read by whichever
      // deciders are free: here while the edge joins are not made, and at the end of the step.
      bool unclaimed = true;
      const auto readNext = [&] {
        unclaimed = readClaimed(g + 1);
        if (unclaimed) ++tasks;
      };
      if (g >= 2) {
        // Window g-2's pending values are decided: the openings of each segment group, gathered;
        // and once the taker has made the edge joins of the window before, each band's, joined.
        const uint64_t joined = g - 2;
        for (size_t k = 0; k < bands; ++k) {
          const size_t group = nth(k);
          if (!claim(claims_[group].gather, g)) continue;
          SegmentGroup& mine = *groups_[group];
          const size_t first = firstSegmentOf(group);
          mine.gatheredCount[joined & 1] =
              gather(joined, first, first + static_cast<size_t>(segmentsADecider_),
                     mine.gathered[joined & 1], me.heads);
          ++tasks;
        }
        const auto edged = [&] { return edged_.load(std::memory_order_acquire) >= joined; };
        bool edgesMade = false;
        for (size_t k = 0; k < bands; ++k) {
          const size_t b = nth(k);
          if (!claim(claims_[b].join, g)) continue;
          if (!edgesMade) {
            while (unclaimed && !edged()) readNext();
            if (awaitUnlessQuit(takerBell_, edged)) return;
            edgesMade = true;
          }
          if (joined < joinedUntil_ && !joinWindow(static_cast<int>(b), joined)) return;
          ++tasks;
        }
      }
      while (unclaimed) readNext();
      countTasks(g, tasks);
    }
  }

  Core& core_;
  std::chrono::nanoseconds hostLookEvery_;
  // Where hostLookEvery_ is not zero.
  std::optional<HostWatch> host_;
  bool hostTakes_ = false;  // the host took the deciders' CPUs: no window after the next
  int deciderCount_;
  int segmentsADecider_;  // segments a window holds for each decider
  // The windows g-2 .. g+3: planned by the taker before it releases window g+1, read by the
  // deciders of the windows released, and by the taker as it hands them on.
  WindowPlan plan_;
  uint64_t length_;                     // values a window but the sparse ones
  int32_t decidersEndAcceptableCells_;  // the deciders go on while more cells are acceptable
  int32_t reach_;
  int32_t bandSize_;     // cells a band, the last one's fewer
  FixedDivisor bandOf_;  // a cell's band
  std::vector<std::unique_ptr<Band>> bands_;
  std::vector<std::unique_ptr<SegmentGroup>> groups_;
  std::vector<std::unique_ptr<Decider>> deciders_;
  std::unique_ptr<Claims[]> claims_;  // band k's and segment group k's
  // Segment s of each window read from readers_[s], by whichever decider claims it.
  std::vector<std::unique_ptr<SegmentReader<Core>>> readers_;
  Snapshot windows_[kWindowRing + 1];  // where windows g-2 .. g+1 begin
  // Where each band's values begin in each segment's sorted values.
  std::vector<uint32_t> bandStarts_[kWindowRing + 1];
  std::vector<PartHead> heads_;  // the taker's places in the bands' parts
  std::vector<size_t> pendingHeads_;
  Tally pendingTally_;  // what the taker's decisions of pending values opened
  // The summary groups that the deciders' last window may have emptied, settled by the taker
  // once it has released the next one.
  std::vector<int32_t> emptiedLater_;
  TakenList taken_;              // a window's openings, gathered
  std::vector<Opening> undone_;  // taken, not wanted
  // Just past the last value taken so far, in values from the first window's start: the
  // opening after it has made its draws from there on.
  uint64_t lastTaken_ = 0;
  // The windows before this one are joined by the deciders: all but the last two, or on a grid
  // of many rows those before most joins meet edge sets. Written by the taker after it releases
  // the next window, while the deciders decide it; published to them by edged_.
  uint64_t joinedUntil_ = 0;
  bool joinedAll_ = false;
  std::unique_ptr<BandJoins> joins_;        // on a grid of runs, once started
  std::unique_ptr<LocalJoins> localJoins_;  // on other grids, once started
  // Counts of the deciders' tasks, and how far they may go, on lines of their own. The
  // deciders count (countTasks, countStep) with release what they wrote before, and ring
  // deciderBell_, on which the taker waits (and the deciders, for read_):
  // - stepped_: the tasks of the steps made (tasksThrough(): the bands decided, the next
  //   window's segments read, the segment groups gathered and the bands joined two windows
  //   before), each decider's of a step counted as it ends the step; publishes the parts and
  //   tallies, the segments and band starts, the gathered openings and the band joins, acquired
  //   by the taker in awaitCount();
  // - decided_: bands decided, D a window; publishes the parts and tallies, acquired by the
  //   taker only when it undoes the window after the end;
  // - read_: deciders done with the first window's reading; publishes the segments read.
  // The tasks of a step are claimed by claims_ (Claims), the segments of a window by a count of
  // its own (readClaims_, tagged with the window, readClaimsOf()); both relaxed: what a task
  // made is published by its decider's count of stepped_, or for the first window's reading,
  // read_. The taker sets a window's segment claims before it releases the window before, whose
  // deciders read it.
  // The taker's stores, with release, ring takerBell_, on which the deciders wait:
  // - released_: windows that may be decided; publishes what the taker wrote of the windows
  //   before (the pending values decided up to two windows back, the shapes, the next window's
  //   start), and, through the deciders' counts that it acquired, what each task of the steps
  //   before left for the deciders that claim the next ones (each band's BandDecisions and
  //   joins, each SegmentReader's source);
  // - edged_: windows whose edge joins are made; publishes the edge joins and joinedUntil_;
  // - quit_: the deciders stop at their next wait (tellToQuit(), from any thread: it rings
  //   both bells and the band joins').
  alignas(64) std::atomic<uint64_t> stepped_{0};
  alignas(64) std::atomic<uint64_t> decided_{0};
  alignas(64) std::atomic<uint64_t> released_{0};
  alignas(64) std::atomic<uint64_t> edged_{0};
  alignas(64) std::atomic<uint64_t> read_{0};
  alignas(64) std::atomic<uint64_t> readClaims_[kWindowRing + 1]{};
  alignas(64) std::atomic<bool> quit_{false};
  alignas(64) Doorbell deciderBell_;
  alignas(64) Doorbell takerBell_;
  // Last, so that it stops and joins the deciders before the rest is destroyed.
  ThreadGroup deciderThreads_{"decider", ThreadGroup::Shortfall::stopsAll,
                              [this] { tellToQuit(); }};
};

}  // namespace maze::detail
