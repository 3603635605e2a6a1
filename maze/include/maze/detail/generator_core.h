// The generator's core: an opening takes a cell in the packed grid, then joins it in the forest.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "maze/detail/draw_scan.h"
#include "maze/detail/fixed_divisor.h"
#include "maze/detail/neighbourhood.h"
#include "maze/detail/opening.h"
#include "maze/detail/packed_grid.h"
#include "maze/detail/run_plan.h"
#include "maze/detail/shares.h"
#include "maze/detail/working_forest.h"
#include "maze/draws.h"
#include "maze/generator_counts.h"

namespace maze::detail {

// Every draw of the plain algorithm is made, or passed over only where it provably changes
// nothing, so the grid, the forest and the draws used are exactly those of drawing one at a time:
// - a draw is a test of the drawn cell's flag in the packed grid;
// - on a peeking source the values are looked at where they lie, a run at a time, and passed
//   over once the one taken is found;
// - with no acceptable cell left (a stuck opening), draws 1 .. 10N-1 can take nothing: the
//   source jumps over them.

// The scanners of a source, for the sources that have them.
template <class Draws, bool = PeekingSource<Draws>>
struct ScanOf {
  using type = void;
};
template <class Draws>
struct ScanOf<Draws, true> {
  using type = DrawScan<Draws>;
};

// kShared: the grid is shared while it runs: its flags and summary read by the scanners (see
// DrawScan) and the deciders, its cells opened by the deciders and the taker side by side (see
// ParallelOpenings).
//
// Its methods are the taker's: the thread that drives it (run(), or a driver's takeOne() and the
// rest). While the deciders decide a window they call only its const methods that read what stays
// fixed then (grid(), cellOf(), drawRange(), rows(), cols(), fetchWordsOf()), the grid's atomic
// reads, and openAlongside(), which writes by atomic operations and to their own tally; the
// scanners read only the grid's flags and summary through their FlagView.
template <class Draws, bool kShared = false>
class Generator {
 public:
  using Source = Draws;
  using Grid = PackedGrid<kShared>;
  using Opening = detail::Opening;
  using Scan = typename ScanOf<Draws>::type;

  // How often the count of openings is published to a watcher.
  static constexpr int64_t kPublishEvery = 4096;

  // Needs N >= 3; lays the packed grid out in cells and makes every cell a set of its own.
  // liveOpenings, if given, is kept up to date with the openings made, every kPublishEvery of
  // them. With fetchRuns, for grids too large for the cache, a run of values that most likely
  // names no cell to take has the grid words of all its cells fetched before any is tested. The
  // passes over the whole forest and grid, here and in finish(), run on passThreads threads.
  Generator(int32_t rows, int32_t cols, int32_t* cells, int32_t* parent, int32_t* rank,
            Draws& draws, std::atomic<int64_t>* liveOpenings = nullptr, bool fetchRuns = false,
            int passThreads = 1)
      : rows_(rows),
        cols_(cols),
        cellCount_(rows * cols),
        grid_(cellCount_, cells),
        forest_(cols, cellCount_, parent, rank),
        draws_(draws),
        drawRange_(static_cast<uint32_t>(cellCount_ - 2)),
        columns_(static_cast<uint32_t>(cols)),
        steps_(neighbourSteps(cols)),
        liveOpenings_(liveOpenings != nullptr ? liveOpenings : &unwatched_),
        fetchRuns_(fetchRuns),
        scanAcceptableCells_(scanAcceptableCells(cellCount_)),
        fewAcceptableCells_(fewAcceptableCells(cellCount_)),
        passThreads_(passThreads) {
    forest_.start(passThreads_);
  }

  // The algorithm: take and join openings until the first and the last cell are joined; then
  // every cell of the block gets its word.
  void run() {
    while (!isJoined()) join(takeOne());
    finish();
  }

  // Draws until a cell is taken, and opens it in the grid. When the opening has acceptable cells
  // to look for among the values ahead, beforeDraws() is called first.
  template <class BeforeDraws>
  Opening takeOne(BeforeDraws&& beforeDraws) {
    const int32_t budget = 10 * cellCount_;
    const bool stuck = grid_.acceptableCount() == 0;
    if (stuck) {
      if constexpr (kShared) {
        if (scanning_) leaveScanAt(counts_.draws);
      }
      pass(static_cast<uint64_t>(budget - 1));
    } else if constexpr (PeekingSource<Draws>) {
      beforeDraws();
      // Draws 1 .. 10N-1 take an acceptable cell and nothing else.
      const int32_t acceptable = grid_.acceptableCount();
      if (scansFor(acceptable)) [[unlikely]] {
        if (const std::optional<Opening> taken = takeScanned(budget)) return *taken;
        // None was: the source stands at draw 10N.
      } else {
        const bool few = acceptable <= fewAcceptableCells_;
        const bool fetchRuns = fetchRuns_ && !few && acceptable <= scanAcceptableCells_;
        for (int32_t drawsLeft = budget - 1; drawsLeft > 0;) {
          constexpr auto kRun = static_cast<int32_t>(Draws::kAhead);
          const int32_t run = drawsLeft < kRun ? drawsLeft : kRun;
          if (fetchRuns) {
            for (int32_t ahead = 0; ahead < run; ++ahead)
              grid_.fetchFlagAt(remainderOf(draws_.peek(static_cast<size_t>(ahead))));
          }
          const int32_t found = few ? firstAcceptable<true>(run) : firstAcceptable<false>(run);
          if (found >= 0) {
            const int32_t index = cellOf(draws_.peek(static_cast<size_t>(found)));
            pass(static_cast<uint64_t>(found) + 1);
            return openCell(placeOf(index), false, false);
          }
          pass(static_cast<uint64_t>(run));
          drawsLeft -= run;
        }
      }
    } else {
      for (int32_t drawsLeft = budget - 1; drawsLeft > 0; --drawsLeft) {
        const int32_t index = draw();
        if (grid_.isAcceptable(index)) return openCell(placeOf(index), false, false);
      }
    }
    // From draw 10N on, the first closed cell drawn is taken.
    if constexpr (PeekingSource<Draws>) {
      for (;;) {
        if (fetchRuns_) {
          for (size_t ahead = 0; ahead < Draws::kAhead; ++ahead)
            grid_.fetchStateOf(cellOf(draws_.peek(ahead)));
        }
        for (size_t ahead = 0; ahead < Draws::kAhead; ++ahead) {
          const int32_t index = cellOf(draws_.peek(ahead));
          if (!grid_.isOpen(index)) {
            pass(ahead + 1);
            return openCell(placeOf(index), stuck, stuck || !grid_.isAcceptable(index));
          }
        }
        pass(Draws::kAhead);
      }
    }
    int32_t index = draw();
    while (grid_.isOpen(index)) index = draw();
    return openCell(placeOf(index), stuck, stuck || !grid_.isAcceptable(index));
  }
  Opening takeOne() {
    return takeOne([] {});
  }

  bool isJoined() { return forest_.isJoined(); }
  void join(const Opening& opening) { forest_.join(opening); }

  // Takes back an opening that was taken but never joined: its cell closes again. Its flags
  // stay cleared, so nothing but finish() may follow.
  void undo(const Opening& opening) {
    grid_.setClosed(opening.index);
    --counts_.openings;
    counts_.stuckOpenings -= opening.stuck;
    counts_.forcedOpenings -= opening.forced;
  }

  // The source and the count of draws made, as a snapshot to rewind() to later.
  struct DrawsSnapshot {
    Draws draws;
    uint64_t drawCount;
  };
  DrawsSnapshot drawsSnapshot() const {
    if constexpr (kShared) {
      // While scanning, draws_ stands where the scan began; the source at the current chunk's
      // start is kept with the chunk.
      if (scanning_)
        return {scan_->sourceAt(scanChunk_), scan_->origin() + scanChunk_ * scan_->chunkSize()};
    }
    return {draws_, counts_.draws};
  }

  // Sets the draws back to drawCount draws made, from a snapshot taken before them
  // (PeekingSource copies are snapshots).
  void rewind(const DrawsSnapshot& from, uint64_t drawCount) {
    if constexpr (kShared) {
      if (scanning_) {
        scan_->stop();
        scanning_ = false;
      }
    }
    draws_ = from.draws;
    draws_.discard(drawCount - from.drawCount);
    counts_.draws = drawCount;
  }

  // Gives every cell of the block its word; the packed grid is gone afterwards.
  void finish() {
    if constexpr (kShared) {
      if (scanning_) leaveScanAt(counts_.draws);
    }
    // One pass for both, each share the same cells of the grid and of the forest: a pass's
    // helpers cost about a millisecond to start, and as much again to join.
    forEachRange(passThreads_, 0, static_cast<size_t>(cellCount_), Grid::kUnpackShareCells,
                 [this](size_t first, size_t end) {
                   grid_.unpackPast(static_cast<int32_t>(first), static_cast<int32_t>(end));
                   forest_.finishPart(static_cast<int32_t>(first), static_cast<int32_t>(end));
                 });
    grid_.unpackPacked();
  }

  // For openings decided on several threads at once (ParallelOpenings), on a grid made with
  // kShared. What one thread's openings change, to be settled once every thread is done.
  struct Tally {
    int32_t opened = 0;
    int32_t cleared = 0;           // flags cleared
    std::vector<int32_t> emptied;  // summary groups that may have lost their last flag
  };
  // Opens acceptable cell `index`, on a draw that no other thread's opening can change the
  // outcome of, nor this one theirs: no cell of the other openings lies in its 3 x 3
  // neighbourhood. Writes the grid's words by atomic operations; the counts go to tally.
  // kAlone: no other thread writes the grid words of the neighbourhood meanwhile (those of
  // cells within PackedGrid::kWordReach of it), so they need no read-modify-write. On a decider,
  // or on the taker for the pending values.
  template <bool kAlone = false>
  Opening openAlongside(int32_t index, Tally& tally) const {
    const Place p = placeOf(index);
    const uint32_t mask = onGrid(p.row, p.col, rows_, cols_);
    const uint32_t around = openAroundOf(p) & mask;
    tally.cleared += grid_.template clearFlagAlongside<kAlone>(index, tally.emptied);
    for (uint32_t drop = kDropped[around] & mask; drop != 0; drop &= drop - 1) {
      tally.cleared += grid_.template clearFlagAlongside<kAlone>(
          index + steps_[static_cast<size_t>(std::countr_zero(drop))], tally.emptied);
    }
    grid_.template setOpenAlongside<kAlone>(index);
    ++tally.opened;
    return {index, static_cast<uint8_t>(around), false, false};
  }
  // Settles what a thread's openings changed, once it is done with them; `byDeciders`: they
  // count among the deciders' openings. With `emptiedLater`, the summary groups that they may
  // have emptied are added to it instead, for settleGroups() later: the counts are exact at once,
  // the summary (a test that every reader of it makes again on the flags) once the groups are
  // settled. On the taker.
  void settle(Tally& tally, bool byDeciders = true, std::vector<int32_t>* emptiedLater = nullptr) {
    if (emptiedLater != nullptr) {
      emptiedLater->insert(emptiedLater->end(), tally.emptied.begin(), tally.emptied.end());
      tally.emptied.clear();
    }
    grid_.settle(tally.cleared, tally.opened, tally.emptied);
    counts_.openings += tally.opened;
    if (byDeciders) counts_.decidedOpenings += tally.opened;
    liveOpenings_->store(counts_.openings, std::memory_order_relaxed);
    tally.opened = 0;
    tally.cleared = 0;
    tally.emptied.clear();
  }
  // Clears the summary bits of the groups that settle() left for later, once they are empty.
  void settleGroups(std::vector<int32_t>& emptied) {
    grid_.settleGroups(emptied);
    emptied.clear();
  }
  // Counts openings that the deciders joined in their bands.
  void countBandJoined(size_t count) { counts_.bandJoinedOpenings += static_cast<int64_t>(count); }
  // Fetches the words that testing and opening cell k (1 .. N-2) read: its flag, and the open
  // states of its row and of the rows above and below (none on a grid of one row). Every
  // driver that fetches a cell's grid words ahead fetches them here.
  [[gnu::always_inline]] void fetchWordsOf(int32_t k) const {
    grid_.fetchFlagAt(static_cast<uint32_t>(k - 1));
    grid_.fetchStateOf(k);
    if (rows_ > 1) {
      grid_.fetchStateOf(k >= cols_ ? k - cols_ : k);
      grid_.fetchStateOf(k < cellCount_ - cols_ ? k + cols_ : k);
    }
  }
  // The draw of a cell whose outcome depends on other draws of its window, decided in their
  // order: the cell is opened if it is acceptable. The plain form, on one thread, that the tests
  // hold the deciders' and the taker's decisions to.
  std::optional<Opening> openIfAcceptable(int32_t index) {
    if (!grid_.isAcceptable(index)) return std::nullopt;
    return openCell(placeOf(index), false, false);
  }
  // The same, while the deciders open cells alongside (openAlongside): by atomic writes, the
  // counts to tally.
  std::optional<Opening> openIfAcceptableAlongside(int32_t index, Tally& tally) const {
    if (!grid_.isAcceptable(index)) return std::nullopt;
    return openAlongside(index, tally);
  }
  uint32_t remainderOf(int32_t value) const {
    return drawRange_.remainder(static_cast<uint32_t>(value));
  }

  // From now on, the scanned openings (N/32 or fewer cells acceptable) take their draws from
  // scan's lists; nullptr for no scanning.
  // Needs no scan to be running.
  void useScan(Scan* scan) { scan_ = scan; }

  int32_t rows() const { return rows_; }
  int32_t cols() const { return cols_; }
  int32_t cellCount() const { return cellCount_; }
  const Grid& grid() const { return grid_; }
  const FixedDivisor& drawRange() const { return drawRange_; }
  // The source, as it stands except while scanning.
  const Draws& draws() const { return draws_; }
  const Forest& forest() const { return forest_; }
  const GenerationCounts& counts() const { return counts_; }
  int32_t cellOf(int32_t value) const { return static_cast<int32_t>(remainderOf(value)) + 1; }

 private:
  struct Place {
    int32_t index;
    int32_t row;
    int32_t col;
  };

  Place placeOf(int32_t index) const {
    const auto row = static_cast<int32_t>(columns_.quotient(static_cast<uint32_t>(index)));
    return {index, row, index - row * cols_};
  }

  // The pattern (Neighbour bits) of the bits of a bitmap over the cells, for the eight
  // neighbours of the cell at p, unmasked: those off the grid's rows and columns are the
  // caller's to mask.
  uint32_t patternAround(const uint32_t* bits, const Place& p) const {
    uint32_t around = 0;
    if (p.row > 0) around |= Grid::threeBits(bits, p.index - cols_);
    const uint32_t mid = Grid::threeBits(bits, p.index);
    around |= (mid & 1) << 3 | (mid & 4) << 2;
    if (p.row < rows_ - 1) around |= Grid::threeBits(bits, p.index + cols_) << 5;
    return around;
  }
  uint32_t openAroundOf(const Place& p) const { return patternAround(grid_.states(), p); }

  // The first of the next run values (run <= kAhead) to name an acceptable cell, or -1. With
  // few acceptable cells left, a value is tested against the grid's summary first.
  template <bool kFewAcceptable>
  int32_t firstAcceptable(int32_t run) const {
    for (int32_t ahead = 0; ahead < run; ++ahead) {
      const uint32_t r = remainderOf(draws_.peek(static_cast<size_t>(ahead)));
      if constexpr (kFewAcceptable) {
        if (!grid_.mayBeAcceptableAt(r)) continue;
      }
      if (grid_.isAcceptableAt(r)) return ahead;
    }
    return -1;
  }

  // Whether an opening with this many acceptable cells takes its draws from the scanners' lists,
  // which start here if they have not: only scanned openings do, on a grid shared with scanners.
  bool scansFor(int32_t acceptable) {
    if constexpr (kShared) {
      return scan_ != nullptr && acceptable <= scanAcceptableCells_ && (scanning_ || startScan());
    }
    return false;
  }

  // Starts the scanners where the draws stand; on failure, scans no more.
  bool startScan() {
    if (!scan_->start(draws_, counts_.draws)) {
      scan_ = nullptr;
      return false;
    }
    scanning_ = true;
    scanChunk_ = 0;
    scanIndex_ = 0;
    return true;
  }

  // Draws 1 .. 10N-1 of an opening, from the scanners' lists: the first value listed that names
  // a cell still acceptable is the one taken. With none, the source is set to draw 10N and the
  // scanners stopped.
  std::optional<Opening> takeScanned(int32_t budget) {
    const uint64_t end = counts_.draws + static_cast<uint64_t>(budget - 1);  // at draw 10N
    const uint64_t chunkSize = scan_->chunkSize();
    for (;;) {
      const auto list = scan_->chunk(scanChunk_);
      const uint64_t base = scan_->origin() + scanChunk_ * chunkSize;
      for (; scanIndex_ < list.size(); ++scanIndex_) {
        // Most values listed take their cell, each one opening: the next ones' words are
        // fetched while this one is tested and opened.
        if (fetchRuns_ && scanIndex_ + kListedAhead < list.size()) {
          fetchWordsOf(static_cast<int32_t>(list[scanIndex_ + kListedAhead].remainder) + 1);
        }
        const uint64_t at = base + list[scanIndex_].offset;
        if (at >= end) {
          leaveScanAt(end);
          return std::nullopt;
        }
        const uint32_t r = list[scanIndex_].remainder;
        if (grid_.isAcceptableAt(r)) {
          ++scanIndex_;
          counts_.draws = at + 1;
          ++counts_.scannedOpenings;
          return openCell(placeOf(static_cast<int32_t>(r) + 1), false, false);
        }
      }
      if (base + chunkSize >= end) {
        leaveScanAt(end);
        return std::nullopt;
      }
      scan_->release(scanChunk_);
      ++scanChunk_;
      scanIndex_ = 0;
    }
  }

  // Sets the source to `at` draws made, in the current chunk or at its end, and stops the
  // scanners: a rewind from the current chunk's start.
  void leaveScanAt(uint64_t at) { rewind(drawsSnapshot(), at); }

  // How far ahead in a scanner's list the words of the values are fetched.
  static constexpr size_t kListedAhead = 2;

  int32_t draw() {
    ++counts_.draws;
    return cellOf(draws_.next());
  }
  void pass(uint64_t count) {
    counts_.draws += count;
    draws_.discard(count);
  }

  // Opens the cell in the grid: clears the flags that its opening clears, and tells its open
  // neighbours.
  Opening openCell(const Place& p, bool stuck, bool forced) {
    const int32_t i = p.index;
    const uint32_t mask = onGrid(p.row, p.col, rows_, cols_);
    const uint32_t around = openAroundOf(p) & mask;

    // Once no flag is set (every opening stuck from then on), there is none to clear.
    if (grid_.acceptableCount() > 0) {
      grid_.makeUnacceptable(i);
      for (uint32_t drop = kDropped[around] & mask; drop != 0; drop &= drop - 1)
        grid_.makeUnacceptable(i + steps_[static_cast<size_t>(std::countr_zero(drop))]);
    }
    grid_.setOpen(i);
    if ((++counts_.openings & (kPublishEvery - 1)) == 0)
      liveOpenings_->store(counts_.openings, std::memory_order_relaxed);
    counts_.stuckOpenings += stuck;
    counts_.forcedOpenings += forced;
    return {i, static_cast<uint8_t>(around), stuck, forced};
  }

  int32_t rows_;
  int32_t cols_;
  int32_t cellCount_;  // N
  Grid grid_;
  Forest forest_;
  Draws& draws_;
  FixedDivisor drawRange_;  // N - 2: a value v names cell (v mod (N-2)) + 1
  FixedDivisor columns_;
  std::array<int32_t, 8> steps_;  // to the neighbours, in the order of their bits
  GenerationCounts counts_;
  std::atomic<int64_t> unwatched_{0};
  std::atomic<int64_t>* liveOpenings_;
  bool fetchRuns_;
  // The scanners, if the driver gave them, and where the lists are read.
  Scan* scan_ = nullptr;
  bool scanning_ = false;
  uint64_t scanChunk_ = 0;
  size_t scanIndex_ = 0;
  // The thresholds of run_plan.h: the openings take their draws from the scanners' lists, or
  // fetch each run's words first; and test the summary first.
  int32_t scanAcceptableCells_;
  int32_t fewAcceptableCells_;  // at most this many, most groups of the summary hold none
  int passThreads_;             // threads for the passes over the whole grid and forest
};

}  // namespace maze::detail
