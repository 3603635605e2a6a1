#include "maze/solver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maze/detail/fixed_divisor.h"
#include "maze/detail/shares.h"
#include "maze/detail/thread_group.h"
#include "maze/detail/waiting.h"

namespace maze {

namespace {

// The search's marks, a byte a cell of the padded grid: the maze with a wall all round it, so
// that every cell of the maze has its four neighbours at fixed offsets and none needs a test of
// its row or column. Each row of the padded grid has its own walls at both ends, so that a
// band of rows touches no byte of another band's. A mark is kWall, or kUnreached (an open cell)
// with, in its two lowest bits, 0 until the search from the last cell reaches the cell and then
// 1 + its distance to the last cell (in bands) or its detour (on one thread) modulo 3, which is
// all that the walk needs, since neighbours' distances, and their detours, differ by at most
// 1; in the next two bits, the same for the search from the first cell; and kOnPath once the
// cell is known to lie on a shortest chain.
constexpr uint8_t kWall = 0;
constexpr uint8_t kUnreached = 0x20;
constexpr uint8_t kOnPath = 0x10;
// The bits that the search from the last cell reads.
constexpr uint8_t kFromLastMask = kUnreached | 3;

// A mark that no cell has.
constexpr uint8_t kNoMark = UINT8_MAX;

// The mark of a cell of the given level of the search from the last cell, reached by no other.
constexpr uint8_t markOf(int64_t level) { return static_cast<uint8_t>(kUnreached + 1 + level % 3); }

// Grids of fewer cells use marks and lists of the search's own, since the padded grid may not
// fit in their blocks.
constexpr int32_t kSmallCells = 16;
constexpr size_t kSmallMarks = 64;  // (rows + 2) (cols + 2) for any grid of fewer cells

// The search runs in bands, a thread each, on grids of at least kParallelCells cells and
// kParallelSide rows and columns: there a level of the search holds thousands of cells in each
// band, which outweighs the band's waits on its neighbours even on a busy machine (on smaller
// grids, at a few microseconds a level, a neighbour that loses its core for a moment costs
// more than the bands gain). A band is every bandCount-th stripe of kStripeRows rows, so that
// the search's front, which runs across the grid from the last cell, is shared among all bands
// most of the time, and the stripes above and below a band's are its two neighbours' (the band
// before and the band after, in a ring). A grid takes as many bands as it has stripes, at most.
constexpr int64_t kParallelCells = int64_t{1} << 25;
constexpr int32_t kParallelSide = 2048;
constexpr int32_t kMinBandedCols = 16;
constexpr int32_t kStripeShift = 6;
constexpr int32_t kStripeRows = 1 << kStripeShift;
constexpr int kMaxBands = 4;
// The search by detours sets its marks in shares of about kMarkShareCells cells, on threads of
// their own on grids of two shares or more: about 2 ms on one thread, where a thread starts in
// a few tens of microseconds.
constexpr int64_t kMarkShareCells = int64_t{1} << 18;
// Every kRunOutSteps levels the first band looks whether the search has run out.
constexpr int64_t kRunOutSteps = 64;
constexpr int32_t kStopped = INT32_MAX;

struct PaddedGrid {
  int32_t rows;
  int32_t cols;
  int32_t width() const { return cols + 2; }
  int32_t at(int32_t row, int32_t col) const { return (row + 1) * width() + col + 1; }
  int64_t size() const { return (int64_t{rows} + 2) * width(); }
};

// Where a band hands the neighbours of its stripes' edge rows to the band above or below: for
// each parity of the level, up to cols cells a stripe of the band, and their count.
// Written only by the band that hands them on, before the release of its stepsDone that
// covers them; read by the receiving band after the acquire of that stepsDone, and written
// again only after the receiver's stepsDone shows them read (two levels on).
struct Handover {
  int32_t* cells[2];
  int32_t count[2];
};

// A band's progress, read by its neighbours, the first band and the caller.
struct alignas(64) Progress {
  // The levels that the band has expanded: each store (release) publishes the band's
  // handovers for the next level and that it has read those for this one. kStopped once the
  // band has stopped.
  std::atomic<int32_t> stepsDone{0};
  // The last level that held a cell of the band, written (relaxed) before the stepsDone that
  // covers it.
  std::atomic<int64_t> lastBusyLevel{0};
};

// What the bands share. finalLevel: the levels to expand, at first all; lowered (release) once
// the search reaches the first cell or runs out, by the first band, which alone writes it and
// firstDistance.
struct Search {
  PaddedGrid grid;
  int32_t bandCount;
  uint8_t* marks;
  int32_t* lists;  // the queue block: a band's lists in as many entries as it has cells
  std::array<Progress, kMaxBands> progress;
  std::array<Handover, kMaxBands> up;    // from band b to the band above its stripes, b - 1
  std::array<Handover, kMaxBands> down;  // from band b to the band below them, b + 1
  std::array<int64_t, kMaxBands + 1> firstEntry;  // band b's lists start at lists + this
  std::atomic<int64_t> finalLevel{INT64_MAX};
  int64_t firstDistance = -1;
  const int32_t* cells;
  // The entries that the search by detours from the first cell may take at most.
  int64_t fromFirstRoom = INT64_MAX;
  // The threads that set the marks for the search by detours.
  int markThreads = 1;

  int32_t stripeCount() const { return (grid.rows + kStripeRows - 1) >> kStripeShift; }
  int32_t ownerOf(int32_t stripe) const { return stripe % bandCount; }
  // The bands before and after band in the ring, the owners of the stripes above and below.
  int32_t above(int32_t band) const { return (band + bandCount - 1) % bandCount; }
  int32_t below(int32_t band) const { return (band + 1) % bandCount; }
  // The rows that band owns.
  int32_t rowsOf(int32_t band) const {
    int32_t count = 0;
    for (int32_t stripe = band; stripe < stripeCount(); stripe += bandCount)
      count += std::min(kStripeRows, grid.rows - (stripe << kStripeShift));
    return count;
  }
};

// Marks the rows first .. end-1 of the padded grid a wall or unreached, as the maze has them,
// with their walls at both ends, and the padding rows above and below if they are the first
// and the last.
void markRows(const Search& search, int32_t first, int32_t end) {
  const PaddedGrid& grid = search.grid;
  if (first == 0)
    for (int32_t k = 0; k < grid.width(); ++k) search.marks[k] = kWall;
  for (int32_t r = first; r < end; ++r) {
    // Apart, so that the bytes written are known not to change the cells read.
    const int32_t* __restrict row = search.cells + int64_t{r} * grid.cols;
    uint8_t* __restrict marked = search.marks + grid.at(r, 0);
    marked[-1] = kWall;
    for (int32_t c = 0; c < grid.cols; ++c)
      marked[c] = static_cast<uint8_t>(kUnreached * static_cast<uint8_t>(row[c] != 0));
    marked[grid.cols] = kWall;
  }
  if (end == grid.rows)
    for (int64_t k = grid.at(grid.rows, -1); k < grid.size(); ++k) search.marks[k] = kWall;
}

// Where the neighbours of a band's edge rows go: the rows of a stripe but the grid's first and
// last have their neighbours above, or below, in another band's stripe, which is that band's to
// mark.
struct Edges {
  detail::FixedDivisor width;  // cell k of the padded grid is in its row k / width
  int32_t lastRow;             // of the grid, padded: rows
  int32_t* upCells;
  int32_t* downCells;
  int32_t upCount = 0;
  int32_t downCount = 0;
};

// Marks the open unreached neighbours of the count cells of level, reading them from the last
// to the first when kStep is -1, and lists them from listed on, each kStep places on from the
// one before; hands the neighbours beyond the stripes' edge rows on instead.
// Gives how many it listed. Neither the test nor the listing branches on whether a neighbour
// is reached, which is all but random: each neighbour is written at the next place, which only
// a reached one keeps.
template <int32_t kStep>
[[gnu::always_inline]] inline int32_t expandLevel(const int32_t* level, int32_t count,
                                                  int32_t* listed, uint8_t* marks, int32_t width,
                                                  uint8_t mark, Edges& edges) {
  int32_t kept = 0;
  // In locals, which the stores to the lists cannot change.
  const detail::FixedDivisor rowOf = edges.width;
  const int32_t lastRow = edges.lastRow;
  int32_t* const upCells = edges.upCells;
  int32_t* const downCells = edges.downCells;
  int32_t upCount = edges.upCount;
  int32_t downCount = edges.downCount;
  const auto towardsMark = static_cast<uint8_t>(mark - kUnreached);
  const auto reach = [&](int32_t neighbour) {
    // Arithmetic rather than a choice, which the compiler might turn into a branch.
    const uint8_t was = marks[neighbour];
    const auto fresh = static_cast<uint8_t>(was == kUnreached);
    marks[neighbour] = static_cast<uint8_t>(was + (towardsMark & -fresh));
    listed[kStep * kept] = neighbour;
    kept += fresh;
  };
  for (int32_t j = 0; j < count; ++j) {
    const int32_t k = level[kStep > 0 ? j : count - 1 - j];
    // Rows 1 .. rows of the padded grid: a stripe's first row is 1 mod kStripeRows.
    const auto row = static_cast<int32_t>(rowOf.quotient(static_cast<uint32_t>(k)));
    const int32_t inStripe = (row - 1) & (kStripeRows - 1);
    if (inStripe == 0 && row != 1) {
      upCells[upCount++] = k - width;
    } else {
      reach(k - width);
    }
    if (inStripe == kStripeRows - 1 && row != lastRow) {
      downCells[downCount++] = k + width;
    } else {
      reach(k + width);
    }
    reach(k - 1);
    reach(k + 1);
  }
  edges.upCount = upCount;
  edges.downCount = downCount;
  return kept;
}

// A band's levels in its entries of the lists, at the two ends by turns: a level at the start
// lists the next one down from the end, a level at the end the next one up from the start.
// The level in hand is read from the end nearer to where the next is written, so the one write
// past the next level's last entry lands, at worst, on an entry already read.
class BandLevels {
 public:
  BandLevels(int32_t* entries, int32_t size) : entries_(entries), size_(size) {}

  int32_t count() const { return count_; }

  // Adds cell to the level in hand (nothing else may have been listed since the last step).
  void add(int32_t cell) {
    if (atStart_) {
      entries_[count_++] = cell;
    } else {
      entries_[size_ - 1 - count_++] = cell;
    }
  }

  // Expands the level in hand into the next, which it then holds, by expandLevel.
  [[gnu::always_inline]] void step(uint8_t* marks, int32_t width, uint8_t mark, Edges& edges) {
    if (atStart_) {
      count_ = expandLevel<-1>(entries_, count_, entries_ + size_ - 1, marks, width, mark, edges);
    } else {
      count_ =
          expandLevel<1>(entries_ + size_ - count_, count_, entries_, marks, width, mark, edges);
    }
    atStart_ = !atStart_;
  }

 private:
  int32_t* entries_;
  int32_t size_;
  int32_t count_ = 0;
  bool atStart_ = true;  // the level in hand is at the start
};

// Waits until band has expanded `level` levels or has stopped (kStopped, the search is over),
// by the generator's wait: a spin, then the core given away between looks (a futex would wake
// the band later than most levels take). Gives false if the search is over.
bool awaitNeighbour(const Search& search, int32_t band, int64_t level) {
  const std::atomic<int32_t>& done = search.progress[static_cast<size_t>(band)].stepsDone;
  detail::spinThenYieldUntil([&] { return done.load(std::memory_order_acquire) >= level; });
  return search.finalLevel.load(std::memory_order_acquire) > level;
}

// Whether every band's level before `level` held no cell: then no later level holds one.
bool ranOut(const Search& search) {
  int64_t expanded = INT64_MAX;
  int64_t busy = 0;
  for (int32_t b = 0; b < search.bandCount; ++b) {
    const Progress& progress = search.progress[static_cast<size_t>(b)];
    expanded = std::min<int64_t>(expanded, progress.stepsDone.load(std::memory_order_acquire));
    busy = std::max(busy, progress.lastBusyLevel.load(std::memory_order_relaxed));
  }
  return busy < expanded - 1;
}

// The search in one of two or more bands, level by level, from the last cell: expands each
// level of the band's cells into the next, marking each cell reached with its level; hands the
// neighbours beyond its stripes' edge rows to the bands there, and takes theirs before each
// level. A band expands level s only once its neighbours have expanded level s - 1.
void searchBand(Search& search, int32_t band) {
  const PaddedGrid& grid = search.grid;
  for (int32_t stripe = band; stripe < search.stripeCount(); stripe += search.bandCount)
    markRows(search, stripe << kStripeShift, std::min(grid.rows, (stripe + 1) << kStripeShift));
  const int32_t width = grid.width();
  uint8_t* marks = search.marks;
  const auto b = static_cast<size_t>(band);
  BandLevels levels(search.lists + search.firstEntry[b],
                    static_cast<int32_t>(search.firstEntry[b + 1] - search.firstEntry[b]));
  const int32_t last = grid.at(grid.rows - 1, grid.cols - 1);
  const int32_t first = grid.at(0, 0);
  if (band == search.ownerOf(search.stripeCount() - 1)) {
    marks[last] = markOf(0);
    levels.add(last);
  }
  const int32_t above = search.above(band);
  const int32_t below = search.below(band);
  Progress& progress = search.progress[b];
  Handover& up = search.up[b];
  Handover& down = search.down[b];
  const detail::FixedDivisor rowOf(static_cast<uint32_t>(width));

  for (int64_t level = 0; level < search.finalLevel.load(std::memory_order_acquire); ++level) {
    if (!awaitNeighbour(search, above, level) ||
        (below != above && !awaitNeighbour(search, below, level)))
      break;
    const uint8_t mark = markOf(level);
    const int parity = static_cast<int>(level & 1);
    for (const Handover* from :
         {&search.down[static_cast<size_t>(above)], &search.up[static_cast<size_t>(below)]}) {
      for (int32_t j = 0; j < from->count[parity]; ++j) {
        const int32_t cell = from->cells[parity][j];
        if (marks[cell] == kUnreached) {
          marks[cell] = mark;
          levels.add(cell);
        }
      }
    }
    if (levels.count() > 0) progress.lastBusyLevel.store(level, std::memory_order_relaxed);
    if (band == 0 && marks[first] != kUnreached) {
      // Every cell nearer the last cell than this level is marked, as the walk needs.
      search.firstDistance = level;
      search.finalLevel.store(level, std::memory_order_release);
      break;
    }

    const int next = parity ^ 1;
    Edges edges{rowOf, grid.rows, up.cells[next], down.cells[next]};
    levels.step(marks, width, markOf(level + 1), edges);
    up.count[next] = edges.upCount;
    down.count[next] = edges.downCount;
    progress.stepsDone.store(static_cast<int32_t>(level + 1), std::memory_order_release);

    if (band == 0 && (level + 1) % kRunOutSteps == 0 && ranOut(search))
      search.finalLevel.store(level + 1, std::memory_order_release);
  }
  progress.stepsDone.store(kStopped, std::memory_order_release);
}

// The searches by detours (Hadlock's search), on one thread: from the last cell, and from the
// first cell at the same time, level by level, each level taken by the search whose level in
// hand is the smaller. From the last cell a step up or left brings a cell one nearer the first
// cell by the grid's measure (rows plus columns apart), a step down or right one further (from
// the first cell the other way round); a cell's detour from the last cell is the fewest steps
// away from the first cell on a chain to it from the last, and its distance from the last cell
// is (rows - 1 - its row) + (cols - 1 - its column) + 2 x that detour; its detour from the first
// cell likewise. The cells of detour t are those that a step away reaches from detour t - 1 and
// all that steps towards reach from them, so each level is a flood over steps towards, in any
// order, and the levels are few: 319 on 3000 x 3000 seed 7, where the distances take 6635.
//
// Every chain through a cell is at least (rows - 1) + (cols - 1) + 2 x (its two detours) long,
// and a shortest chain's cells have detours from the first cell 0, 1, ... up to their sum T,
// each from the last cell T less. So once the two searches have done their levels up to a and
// b without a cell of both, no chain is shorter than a + b + 1 detours; and the level that
// finds cells of both, of detours a and b, finds all there are and ends the search: they are
// where the shortest chains cross from one search's levels to the other's (the meets). The
// search also ends once the search from the last cell has reached the first cell; and should the
// lists of the search from the first cell run out of room, that search stops and the search from
// the last cell goes on alone.
//
// A search's level in hand is a queue from the start of its entries, read in order (its reads of
// the marks fetched kFetchAhead cells ahead); the cells that steps away reach, the next level,
// are listed from the end down and marked so. A cell of the next level may yet be reached by
// steps towards in this one, and is marked anew; it is passed over when the list is the queue.
// Should the queue meet the list, the queue is moved back to the start and both read afresh,
// without the cells passed over: they then hold cells reached and not yet expanded, each once,
// which in N entries leave room for the neighbours of the cell in hand (a step towards may list
// anew a cell listed for the next level, two entries more at most, but by the time the lists are
// that full at least two cells have been expanded and left them). The search from the first
// cell, in fewer entries, stops when they are full (Detours::expand).

// Where the searches from both ends met: the meets lie among the cells low .. high of the
// padded grid.
struct Meets {
  int32_t low = INT32_MAX;
  int32_t high = -1;
  void add(int32_t cell) {
    low = std::min(low, cell);
    high = std::max(high, cell);
  }
};

// What the search found: the marks say the cells' distances to the last cell (in bands) or
// their detours.
struct Found {
  enum class By { distance, detours, bothEnds };
  By by;
  // The first cell's distance or detour from the last cell, -1 when the search ran out; when
  // the searches met, the meets' detour from the last cell.
  int64_t fromLast;
  // When the searches met, the meets' detour from the first cell, and where they are.
  int64_t fromFirst = 0;
  Meets meets{};
};

// The least room in which the search from the first cell is started.
constexpr int64_t kFromFirstLeast = 64;

template <bool kFromFirst>
class Detours {
 public:
  static constexpr int kShift = kFromFirst ? 2 : 0;
  // The bits of a mark that this search reads: the cell's being open and its level.
  static constexpr uint8_t kMask = kUnreached | (3 << kShift);
  static constexpr uint8_t markOf(int64_t level) {
    return static_cast<uint8_t>(kUnreached | ((1 + level % 3) << kShift));
  }

  enum class Step { goesOn, met, ranOut, outOfRoom };

  Detours(int32_t* entries, int64_t room) : entries_(entries), room_(room), bottom_(room) {}

  int64_t room() const { return room_; }

  // Starts the search from cell, of detour 0.
  void start(uint8_t* marks, int32_t cell) {
    marks[cell] = static_cast<uint8_t>(marks[cell] | markOf(0));
    entries_[top_++] = cell;
  }

  // The levels done: 0 .. done(); -1 before the first.
  int64_t done() const { return level_ - 1; }
  // The cells of the level in hand, some of them passed over when it is expanded.
  int64_t inHand() const { return top_; }

  // Expands the level in hand, level done() + 1. A cell of it marked otherMark, read through
  // otherMask (the other search's last level done), is a meet: marked kOnPath, and its place
  // kept in meets. Gives met if it found a meet, ranOut if the level was the last there is,
  // outOfRoom if the lists could not hold the next level (this search is then of no more use).
  Step expand(uint8_t* marks, int32_t width, uint8_t otherMask, uint8_t otherMark, Meets& meets);

 private:
  int32_t* entries_;
  int64_t room_;
  int64_t top_ = 0;    // the level in hand: entries 0 .. top_-1
  int64_t bottom_;     // the next level: entries bottom_ .. room_-1
  int64_t level_ = 0;  // the level in hand
};

template <bool kFromFirst>
typename Detours<kFromFirst>::Step Detours<kFromFirst>::expand(uint8_t* marks, int32_t width,
                                                               uint8_t otherMask, uint8_t otherMark,
                                                               Meets& meets) {
  constexpr int64_t kFetchAhead = 16;
  // Steps towards the other end, and away from it.
  const int32_t towardsRow = kFromFirst ? width : -width;
  const int32_t towardsCol = kFromFirst ? 1 : -1;
  int32_t* const entries = entries_;
  int64_t top = top_;
  int64_t bottom = bottom_;
  const uint8_t here = markOf(level_);
  const uint8_t next = markOf(level_ + 1);
  bool met = false;
  // A neighbour towards is taken if unreached or listed for the next level, one away if
  // unreached. Arithmetic rather than choices, which the compiler might turn into branches:
  // each neighbour is written at the next place, which only a taken one keeps.
  const auto towards = [&](int32_t neighbour) {
    const uint8_t was = marks[neighbour];
    const uint8_t mine = was & kMask;
    const auto taken = static_cast<uint8_t>((mine == kUnreached) | (mine == next));
    marks[neighbour] = static_cast<uint8_t>(was ^ ((mine ^ here) & -taken));
    entries[top] = neighbour;
    top += taken;
  };
  const auto away = [&](int32_t neighbour) {
    const uint8_t was = marks[neighbour];
    const auto taken = static_cast<uint8_t>((was & kMask) == kUnreached);
    marks[neighbour] = static_cast<uint8_t>(was | ((next ^ kUnreached) & -taken));
    entries[bottom - 1] = neighbour;
    bottom -= taken;
  };
  // A cell of the level in hand that the other search has reached in its last level done.
  const auto meet = [&](int32_t k) {
    marks[k] = static_cast<uint8_t>(marks[k] | kOnPath);
    meets.add(k);
    met = true;
  };
  int64_t head = 0;
  while (head < top) {
    if (bottom - top < 8) {
      int64_t queued = 0;
      for (int64_t j = head; j < top; ++j) {
        const int32_t cell = entries[j];
        if ((marks[cell] & kMask) == here) entries[queued++] = cell;
      }
      top = queued;
      head = 0;
      int64_t kept = room_;
      for (int64_t j = room_ - 1; j >= bottom; --j) {
        const int32_t cell = entries[j];
        if ((marks[cell] & kMask) == next) entries[--kept] = cell;
      }
      bottom = kept;
    }
    if (bottom - top >= 8) {
      // Each cell takes at most two places at each end.
      const int64_t end = std::min(top, head + (bottom - top - 4) / 4);
      for (; head < end; ++head) {
        if (head + kFetchAhead < top) {
          const int32_t later = entries[head + kFetchAhead];
          __builtin_prefetch(marks + later - width, 1);
          __builtin_prefetch(marks + later, 1);
          __builtin_prefetch(marks + later + width, 1);
        }
        const int32_t k = entries[head];
        const uint8_t mark = marks[k];
        // A cell listed for this level and since reached in the level before: its neighbours
        // are all marked, so it would take none; passed over. Its line of marks is the one
        // fetched, so the test costs less than reading the marks of every listed cell as the
        // list becomes the queue.
        if ((mark & kMask) != here) continue;
        if ((mark & otherMask) == otherMark) [[unlikely]]
          meet(k);
        towards(k + towardsRow);
        towards(k + towardsCol);
        away(k - towardsRow);
        away(k - towardsCol);
      }
    } else {
      // The lists nearly full, in the first expansions of a grid nearly all open: each write
      // only where it is kept, and only while there is room.
      const int32_t k = entries[head++];
      if ((marks[k] & kMask) != here) continue;
      if ((marks[k] & otherMask) == otherMark) meet(k);
      for (const int32_t neighbour : {k + towardsRow, k + towardsCol}) {
        const uint8_t mine = marks[neighbour] & kMask;
        if (mine == kUnreached || mine == next) {
          if (top == bottom) return Step::outOfRoom;
          marks[neighbour] = static_cast<uint8_t>(marks[neighbour] ^ (mine ^ here));
          entries[top++] = neighbour;
        }
      }
      for (const int32_t neighbour : {k - towardsRow, k - towardsCol}) {
        if ((marks[neighbour] & kMask) == kUnreached) {
          if (top == bottom) return Step::outOfRoom;
          marks[neighbour] = static_cast<uint8_t>(marks[neighbour] | (next ^ kUnreached));
          entries[--bottom] = neighbour;
        }
      }
    }
  }
  // Every cell of this level is marked, and those of the next that a step away from this
  // level reaches, each with its detour. The next level becomes the level in hand.
  ++level_;
  top_ = room_ - bottom;
  if (bottom > 0) std::copy(entries + bottom, entries + room_, entries);
  bottom_ = room_;
  if (met) return Step::met;
  return top_ == 0 ? Step::ranOut : Step::goesOn;
}

// The search by detours from both ends, on the whole grid (or from the last cell alone): marks
// the cells of each level with their detour and gives where the searches met, or the detour of
// the first cell from the last.
Found searchByDetours(Search& search) {
  const PaddedGrid& grid = search.grid;
  const auto rowsAShare = static_cast<size_t>(std::max<int64_t>(1, kMarkShareCells / grid.cols));
  detail::forEachRange(search.markThreads, 0, static_cast<size_t>(grid.rows), rowsAShare,
                       [&search](size_t first, size_t end) {
                         markRows(search, static_cast<int32_t>(first), static_cast<int32_t>(end));
                       });
  uint8_t* const marks = search.marks;
  const int32_t width = grid.width();
  const int32_t first = grid.at(0, 0);
  const int32_t last = grid.at(grid.rows - 1, grid.cols - 1);
  const int64_t cellCount = int64_t{grid.rows} * grid.cols;
  Detours<false> fromLast(search.lists, cellCount);
  fromLast.start(marks, last);
  // The search from the first cell lists its levels in what the marks leave of their block
  // (about three quarters of it).
  const int64_t marksEntries = (grid.size() + 3) / 4;
  Detours<true> fromFirst(reinterpret_cast<int32_t*>(marks) + marksEntries,
                          std::min(search.fromFirstRoom, cellCount - marksEntries));
  // In fewer entries the search from the first cell would spend more time reading its lists
  // afresh than it saves.
  bool both = fromFirst.room() >= kFromFirstLeast;
  if (both) fromFirst.start(marks, first);
  Meets meets;
  for (;;) {
    if (!both || fromLast.done() < 0 || fromLast.inHand() <= fromFirst.inHand()) {
      const bool firstDone = both && fromFirst.done() >= 0;
      const auto step =
          fromLast.expand(marks, width, firstDone ? Detours<true>::kMask : 0,
                          firstDone ? Detours<true>::markOf(fromFirst.done()) : kNoMark, meets);
      if ((marks[first] & kFromLastMask) == markOf(fromLast.done()))
        return {Found::By::detours, fromLast.done()};
      if (step == Detours<false>::Step::met)
        return {Found::By::bothEnds, fromLast.done(), fromFirst.done(), meets};
      if (step == Detours<false>::Step::ranOut) return {Found::By::detours, -1};
    } else {
      const auto step =
          fromFirst.expand(marks, width, kFromLastMask, markOf(fromLast.done()), meets);
      if (step == Detours<true>::Step::outOfRoom) {
        both = false;
      } else if (step == Detours<true>::Step::met) {
        return {Found::By::bothEnds, fromLast.done(), fromFirst.done(), meets};
      } else if (step == Detours<true>::Step::ranOut) {
        // The last cell is not among the cells that the first one reaches.
        return {Found::By::detours, -1};
      }
    }
  }
}

// Marks kOnPath every cell of a detour from the first cell no greater than the meets' that lies on
// a shortest chain, from the meets (so marked) back towards the first cell: a cell lies on one if a
// step that leads one cell further from the first cell takes it to a cell that does, a step down or
// right to a cell of the same detour from the first cell, a step up or left to one of a detour one
// more. Each cell so marked is listed once, in the queue block's N entries.
void markShortestChains(uint8_t* marks, int32_t width, const Meets& meets, int32_t* listed) {
  using FromFirst = Detours<true>;
  int64_t count = 0;
  for (int32_t k = meets.low; k <= meets.high; ++k)
    if ((marks[k] & kOnPath) != 0) listed[count++] = k;
  while (count > 0) {
    const int32_t k = listed[--count];
    const auto same = static_cast<uint8_t>(marks[k] & FromFirst::kMask);
    // The mark of a detour one less: levels 1, 2, 3 modulo 3 in the bits, each from the one
    // after it.
    const int field = (same >> FromFirst::kShift) & 3;
    const auto less =
        static_cast<uint8_t>(kUnreached | ((field == 1 ? 3 : field - 1) << FromFirst::kShift));
    const auto mark = [&](int32_t neighbour, uint8_t wanted) {
      if ((marks[neighbour] & (FromFirst::kMask | kOnPath)) == wanted) {
        marks[neighbour] = static_cast<uint8_t>(marks[neighbour] | kOnPath);
        listed[count++] = neighbour;
      }
    };
    mark(k - width, same);
    mark(k - 1, same);
    mark(k + width, less);
    mark(k + 1, less);
  }
}

// Runs the search in bandCount bands, a thread each but the caller's; gives false (having run
// nothing) when the threads cannot all be started, each band waiting on its neighbours.
bool searchInBands(Search& search) {
  std::atomic<int> go{0};  // 1: all threads are up, search; 2: give up
  detail::ThreadGroup helpers("path search band", detail::ThreadGroup::Shortfall::stopsAll,
                              [&go] { go.store(2, std::memory_order_release); });
  const int helperCount = search.bandCount - 1;
  const bool allUp = helpers.start(helperCount, [&search, &go](int t) {
    detail::spinThenYieldUntil([&] { return go.load(std::memory_order_acquire) != 0; });
    if (go.load(std::memory_order_acquire) == 1) searchBand(search, t + 1);
  }) == helperCount;
  if (allUp) {
    go.store(1, std::memory_order_release);
    searchBand(search, 0);
  }
  helpers.join();
  return allUp;
}

// The search from the last cell until it reaches the first cell or runs out, in `bands` bands
// (at least one, at most kMaxBands and the stripes), or by detours from both ends on one thread.
Found searchGrid(Search& search, int bands) {
  const PaddedGrid& grid = search.grid;
  search.bandCount = std::clamp(std::min(bands, search.stripeCount()), 1, kMaxBands);
  for (;;) {
    search.firstEntry[0] = 0;
    for (int32_t b = 0; b < search.bandCount; ++b)
      search.firstEntry[static_cast<size_t>(b) + 1] =
          search.firstEntry[static_cast<size_t>(b)] + int64_t{search.rowsOf(b)} * grid.cols;
    if (search.bandCount == 1) break;
    // The handovers after the marks, in the marks' block: 4 x cols entries a stripe.
    const auto offset = static_cast<size_t>((grid.size() + 3) / 4);
    auto* free = reinterpret_cast<int32_t*>(search.marks) + offset;
    for (int32_t b = 0; b < search.bandCount; ++b) {
      const int64_t stripes = (search.stripeCount() - b + search.bandCount - 1) / search.bandCount;
      for (Handover* handover :
           {&search.up[static_cast<size_t>(b)], &search.down[static_cast<size_t>(b)]}) {
        for (int parity = 0; parity < 2; ++parity) {
          handover->cells[parity] = free;
          handover->count[parity] = 0;
          free += stripes * grid.cols;
        }
      }
    }
    if (searchInBands(search)) return {Found::By::distance, search.firstDistance};
    search.bandCount = 1;
  }
  return searchByDetours(search);
}

}  // namespace

namespace detail {

int32_t bandsFor(int32_t rows, int32_t cols, int threads) {
  if (int64_t{rows} * cols < kParallelCells || rows < kParallelSide || cols < kParallelSide)
    return 1;
  return std::clamp(threads, 1, kMaxBands);
}

int threadsToMark(int32_t rows, int32_t cols, int threads) {
  return int64_t{rows} * cols < 2 * kMarkShareCells ? 1 : std::max(threads, 1);
}

int64_t solveMazeAs(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous,
                    const SolvePlan& plan) {
  const int32_t cellCount = rows * cols;
  if (cellCount <= 0 || cells[0] == 0 || cells[cellCount - 1] == 0) return 0;
  if (rows == 1 || cols == 1) {
    // A line of cells, the whole line the one chain when every cell is open: no search, which
    // would take a level a cell.
    if (std::find(cells, cells + cellCount, 0) != cells + cellCount) return 0;
    std::fill_n(cells, cellCount, kPathCell);
    return cellCount;
  }
  alignas(int32_t) std::array<uint8_t, kSmallMarks> smallMarks;
  std::array<int32_t, kSmallCells> smallLists;
  const bool small = cellCount < kSmallCells;
  Search search{};
  search.grid = {rows, cols};
  search.cells = cells;
  // The padded grid fits in the N words of previous for any grid of kSmallCells or more.
  search.marks = small ? smallMarks.data() : reinterpret_cast<uint8_t*>(previous);
  search.lists = small ? smallLists.data() : queue;
  search.fromFirstRoom = small ? 0 : plan.fromFirstRoom;
  search.markThreads = plan.threads;
  // The handovers need a few columns and two stripes beside the marks.
  const bool banded = !small && cols >= kMinBandedCols && rows >= 2 * kStripeRows;
  const Found found = searchGrid(search, banded ? plan.bands : 1);
  if (found.fromLast < 0) return 0;

  // From the first cell, each step takes the first way of up, down, left, right that leads one
  // cell nearer the last: the path that the search from the first cell would trace back.
  uint8_t* marks = search.marks;
  const int32_t width = search.grid.width();
  int32_t k = search.grid.at(0, 0);
  int32_t cell = 0;
  cells[0] = kPathCell;
  const auto step = [&](int32_t offset, int32_t cellOffset) {
    k += offset;
    cell += cellOffset;
    cells[cell] = kPathCell;
  };
  if (found.by == Found::By::distance) {
    const int64_t distance = found.fromLast;
    for (int64_t left = distance; left > 0; --left) {
      const uint8_t nearer = markOf(left - 1);
      if (marks[k - width] == nearer) {
        step(-width, -cols);
      } else if (marks[k + width] == nearer) {
        step(width, cols);
      } else if (marks[k - 1] == nearer) {
        step(-1, -1);
      } else {
        step(1, 1);
      }
    }
    return distance + 1;
  }
  const int64_t distance = int64_t{rows} - 1 + cols - 1 + 2 * (found.fromLast + found.fromFirst);
  int64_t left = distance;
  if (found.by == Found::By::bothEnds) {
    // Up to the meets, among the cells on shortest chains: a step down or right leads one cell
    // further from the first cell, and so nearer the last, to a neighbour of the same detour
    // from the first cell, a step up or left to one of a detour one more. Their detours differ
    // by at most one from the cell's, and every cell of a detour up to the meets' that lies on
    // a shortest chain is marked so; a cell of the next level but one is of none.
    markShortestChains(marks, width, found.meets, search.lists);
    using FromFirst = Detours<true>;
    constexpr uint8_t kMask = FromFirst::kMask | kOnPath;
    for (int64_t detour = 0; detour < found.fromFirst; --left) {
      const auto same = static_cast<uint8_t>(FromFirst::markOf(detour) | kOnPath);
      const auto more = static_cast<uint8_t>(FromFirst::markOf(detour + 1) | kOnPath);
      if ((marks[k - width] & kMask) == more) {
        step(-width, -cols);
        ++detour;
      } else if ((marks[k + width] & kMask) == same) {
        step(width, cols);
      } else if ((marks[k - 1] & kMask) == more) {
        step(-1, -1);
        ++detour;
      } else {
        step(1, 1);
      }
    }
  }
  // From a cell of the given detour from the last cell (the first cell's, or the meets'), a
  // step down or right leads nearer the last cell to a neighbour of the same detour, a step up
  // or left to one of a detour one less (none below detour 0: kNoMark, which no cell has); the
  // marks tell neighbours' detours apart, which differ by at most one.
  int64_t detour = found.fromLast;
  for (; left > 0; --left) {
    const uint8_t same = markOf(detour);
    const uint8_t less = detour > 0 ? markOf(detour - 1) : kNoMark;
    if ((marks[k - width] & kFromLastMask) == less) {
      step(-width, -cols);
      --detour;
    } else if ((marks[k + width] & kFromLastMask) == same) {
      step(width, cols);
    } else if ((marks[k - 1] & kFromLastMask) == less) {
      step(-1, -1);
      --detour;
    } else {
      step(1, 1);
    }
  }
  return distance + 1;
}

}  // namespace detail

int64_t solveMaze(int32_t rows, int32_t cols, int32_t* cells, int32_t* queue, int32_t* previous,
                  int threads) {
  return detail::solveMazeAs(
      rows, cols, cells, queue, previous,
      {detail::bandsFor(rows, cols, threads), detail::threadsToMark(rows, cols, threads)});
}

}  // namespace maze
