// The body of generateMaze; included by maze/generator.h only.
//
// Every draw of the plain algorithm is made, or jumped over only where it provably changes
// nothing, so the grid, the forest and the draws used are exactly those of drawing one at a
// time. What makes it fast:
// - Acceptability flags. A closed cell is acceptable when opening it would complete no open
//   2 x 2 square. Opening a cell can make closed cells of its 3 x 3 neighbourhood unacceptable,
//   never acceptable, so one flag per cell, cleared at those few cells, answers each draw
//   exactly.
// - A packed grid. The open states and the flags take a bit each at the start of the cells
//   block, N/4 bytes that stay in cache far better than a word per cell; each cell gets its word
//   when the generator is done.
// - Stuck openings jumped. With no acceptable cell left, draws 1 .. 10N-1 of an opening can
//   accept nothing: the source jumps over them, and the opening takes the first closed cell
//   drawn from draw 10N on.
// - Openings taken ahead of their joins, on grids too large for the cache: which cell an opening
//   takes never depends on the forest, so the forest entries that the joins will read are
//   fetched while earlier openings are joined.
// - Remainders by multiplication.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <utility>

namespace maze {

namespace detail {

__extension__ using Wide = unsigned __int128;

// a mod d and a / d for 32-bit a and a fixed d >= 1, by multiplication (Lemire, Kaser, Kurz).
class FixedDivisor {
 public:
  explicit FixedDivisor(uint32_t divisor) : divisor_(divisor), inverse_(UINT64_MAX / divisor + 1) {}

  uint32_t remainder(uint32_t a) const {
    return static_cast<uint32_t>((static_cast<Wide>(inverse_ * a) * divisor_) >> 64);
  }
  uint32_t quotient(uint32_t a) const {
    // For d = 1 the inverse 2^64 does not fit in 64 bits.
    return divisor_ == 1 ? a : static_cast<uint32_t>((static_cast<Wide>(inverse_) * a) >> 64);
  }

 private:
  uint64_t divisor_;
  uint64_t inverse_;
};

template <class Draws>
class Generator {
 public:
  // Openings taken ahead of the joins, and how far ahead of its join an opening's forest entries
  // are fetched: its own and its neighbours' lines first, then what their parents point at.
  static constexpr size_t kOpeningsAhead = 16;
  static constexpr size_t kParentsAhead = 10;
  // How many draws ahead the grid's words for a draw are fetched.
  static constexpr uint64_t kRowsAhead = 12;

  Generator(int32_t rows, int32_t cols, int32_t* cells, int32_t* parent, int32_t* rank,
            Draws& draws)
      : rows_(rows),
        cols_(cols),
        cellCount_(rows * cols),
        cells_(cells),
        parent_(parent),
        rank_(rank),
        draws_(draws),
        drawRange_(static_cast<uint32_t>(cellCount_ - 2)),
        columns_(static_cast<uint32_t>(cols)),
        // With only the first and the last cell open, no closed cell completes a square.
        acceptable_(cellCount_ - 2) {}

  // Needs N >= 3 and a fresh forest; writes every cell.
  void run() {
    packGrid();
    while (!joined()) join(takeOne());
    unpackGrid();
  }

  // The same, with the openings taken up to kOpeningsAhead ahead of their joins, so that the
  // forest entries that each join will read are fetched while the openings before it are joined.
  // Which cell an opening takes depends on the grid and the draws alone, never on the forest, so
  // only the end test has to wait for the joins. The openings taken past the end are undone:
  // their cells are closed again, and the draws are set back to where the last join left them,
  // from a snapshot taken every kOpeningsAhead openings and the count of draws since.
  void runAhead() requires PeekingSource<Draws> {
    packGrid();
    fetchRows_ = true;
    struct Pending {
      Opening opening;
      uint64_t drawnAfter;  // drawn_ once the opening was taken
    };
    Pending pending[kOpeningsAhead] = {};
    struct Snapshot {
      Draws draws;
      uint64_t drawn;
    };
    // Snapshots after 0, 16, 32, ... openings, the latest two kept.
    Snapshot snapshots[2] = {{draws_, 0}, {draws_, 0}};
    size_t taken = 0;
    size_t joinedCount = 0;
    while (!joined()) {
      // With every cell open the last join joins all, so no opening is taken past that.
      while (taken - joinedCount < kOpeningsAhead && closed_ > 0) {
        Pending& next = pending[taken++ % kOpeningsAhead];
        next = {takeOne(), drawn_};
        fetchLines(next.opening);
        if (taken % kOpeningsAhead == 0) snapshots[taken / kOpeningsAhead % 2] = {draws_, drawn_};
      }
      if (taken - joinedCount > kParentsAhead)
        fetchParents(pending[(joinedCount + kParentsAhead) % kOpeningsAhead].opening);
      join(pending[joinedCount++ % kOpeningsAhead].opening);
    }
    if (taken > joinedCount) {
      for (size_t k = joinedCount; k < taken; ++k)
        setClosed(pending[k % kOpeningsAhead].opening.index);
      // The latest snapshot at or before the last join: no more than 2 kOpeningsAhead back.
      const Snapshot& from = snapshots[joinedCount / kOpeningsAhead % 2];
      draws_ = from.draws;
      draws_.discard(pending[(joinedCount - 1) % kOpeningsAhead].drawnAfter - from.drawn);
    }
    unpackGrid();
  }

 private:
  struct Place {
    int32_t index;
    int32_t row;
    int32_t col;
  };

  // An opened cell and its neighbours that were open when it opened.
  struct Opening {
    int32_t index;
    uint32_t neighbours;  // the bits below
  };
  static constexpr uint32_t kUp = 1;
  static constexpr uint32_t kDown = 2;
  static constexpr uint32_t kLeft = 4;
  static constexpr uint32_t kRight = 8;

  // ---- The packed grid ----
  //
  // While it runs, the generator keeps the grid as two bit arrays at the start of the cells
  // block: W = ceil(N/32) words of open states (bit j of word m for cell 32m + j), then W words
  // of acceptability flags, one bit back (bit j of word m for cell 32m + j + 1), so that a draw's
  // remainder is its flag's place. The draws read only the flags, N/8 bytes that stay in cache
  // where a word per cell would not. The rest of the block is written only at the end.

  static int32_t wordOf(int32_t k) { return k >> 5; }
  static uint32_t bitOf(int32_t k) { return uint32_t{1} << (k & 31); }
  int32_t wordCount() const { return (cellCount_ + 31) / 32; }

  void packGrid() {
    const int32_t words = wordCount();
    // The flags of cells 1 .. N-2 take bits 0 .. N-3.
    const int32_t flagged = cellCount_ - 2;
    for (int32_t m = 0; m < words; ++m) {
      states_[m] = 0;
      const int32_t bits = flagged - 32 * m;
      flags_[m] = bits >= 32 ? ~uint32_t{0} : bits > 0 ? bitOf(bits) - 1 : 0;
    }
    states_[0] |= bitOf(0);
    states_[wordOf(cellCount_ - 1)] |= bitOf(cellCount_ - 1);
  }

  // Writes each cell's open state as a word of its own, from the last word of states down: the
  // cells of word m, 32m .. 32m+31, lie past every word of states that is still to be read.
  void unpackGrid() {
    for (int32_t m = wordCount() - 1; m >= 0; --m) {
      const uint32_t states = states_[m];
      const int32_t first = 32 * m;
      const int32_t end = first + 32 < cellCount_ ? first + 32 : cellCount_;
      for (int32_t k = first; k < end; ++k)
        cells_[k] = static_cast<int32_t>((states >> (k - first)) & 1);
    }
  }

  bool open(int32_t k) const { return (states_[wordOf(k)] & bitOf(k)) != 0; }
  void setOpen(int32_t k) { states_[wordOf(k)] |= bitOf(k); }
  void setClosed(int32_t k) { states_[wordOf(k)] &= ~bitOf(k); }
  // Whether the cell that a draw's remainder r names, cell r + 1, is acceptable.
  bool acceptableAt(uint32_t r) const { return ((flags_[r >> 5] >> (r & 31)) & 1) != 0; }
  // For cells 1 .. N-2.
  bool acceptable(int32_t k) const { return acceptableAt(static_cast<uint32_t>(k - 1)); }
  // Cell k (1 .. N-2) can no longer be taken: clears its flag and counts it out, if it was
  // acceptable.
  void makeUnacceptable(int32_t k) {
    uint32_t& flags = flags_[wordOf(k - 1)];
    const uint32_t bit = bitOf(k - 1);
    if ((flags & bit) == 0) return;
    flags &= ~bit;
    --acceptable_;
  }

  Place placeOf(int32_t index) const {
    const auto row = static_cast<int32_t>(columns_.quotient(static_cast<uint32_t>(index)));
    return {index, row, index - row * cols_};
  }

  // ---- Draws ----

  uint32_t remainderOf(int32_t value) const {
    return drawRange_.remainder(static_cast<uint32_t>(value));
  }
  int32_t cellOf(int32_t value) const { return static_cast<int32_t>(remainderOf(value)) + 1; }

  int32_t draw() {
    ++drawn_;
    return cellOf(draws_.next());
  }
  void pass(uint64_t count) {
    drawn_ += count;
    draws_.discard(count);
  }

  // While most draws open the cell they name, fetches the words of the grid that the draws up to
  // kRowsAhead on will read: the cell's flags and open states, and those of the rows above and
  // below.
  void fetchRowsAhead() requires PeekingSource<Draws> {
    const uint64_t until = drawn_ + kRowsAhead;
    for (uint64_t at = rowsFetched_ > drawn_ ? rowsFetched_ : drawn_; at < until; ++at) {
      const int32_t cell = cellOf(draws_.peek(static_cast<size_t>(at - drawn_)));
      const int32_t above = cell >= cols_ ? cell - cols_ : cell;
      const int32_t below = cell < cellCount_ - cols_ ? cell + cols_ : cell;
      for (const int32_t k : {cell, above, below}) {
        __builtin_prefetch(flags_ + wordOf(k - 1 > 0 ? k - 1 : 0));
        __builtin_prefetch(states_ + wordOf(k));
      }
    }
    rowsFetched_ = until;
  }

  // ---- Openings: the grid's side ----

  // Draws until a cell is taken, and opens it in the grid.
  Opening takeOne() {
    const int32_t budget = 10 * cellCount_;
    if (acceptable_ == 0) {
      pass(static_cast<uint64_t>(budget - 1));
    } else if constexpr (PeekingSource<Draws>) {
      if (fetchRows_ && acceptable_ > denseRows_) fetchRowsAhead();
      // Draws 1 .. 10N-1 take an acceptable cell and nothing else. The values are looked at
      // where they lie, a run at a time, and passed over once the one taken is found.
      for (int32_t drawsLeft = budget - 1; drawsLeft > 0;) {
        constexpr auto kRun = static_cast<int32_t>(Draws::kAhead);
        const int32_t run = drawsLeft < kRun ? drawsLeft : kRun;
        for (int32_t ahead = 0; ahead < run; ++ahead) {
          const uint32_t r = remainderOf(draws_.peek(static_cast<size_t>(ahead)));
          if (acceptableAt(r)) {
            pass(static_cast<uint64_t>(ahead) + 1);
            return openCell(placeOf(static_cast<int32_t>(r) + 1));
          }
        }
        pass(static_cast<uint64_t>(run));
        drawsLeft -= run;
      }
    } else {
      for (int32_t drawsLeft = budget - 1; drawsLeft > 0; --drawsLeft) {
        const int32_t index = draw();
        if (acceptable(index)) return openCell(placeOf(index));
      }
    }
    // From draw 10N on, the first closed cell drawn is taken.
    int32_t index = draw();
    while (open(index)) index = draw();
    return openCell(placeOf(index));
  }

  // The 3 x 3 neighbourhood of a cell as 8 bits, one per neighbour, row by row and left to right
  // (the cell itself left out). Neighbours that fall off the grid read as closed.
  enum Neighbour : uint32_t {
    kUpLeft = 1,
    kUpCentre = 2,
    kUpRight = 4,
    kMidLeft = 8,
    kMidRight = 16,
    kDownLeft = 32,
    kDownCentre = 64,
    kDownRight = 128,
  };

  // For each pattern of open neighbours, those that the cell's opening makes unacceptable: in
  // each of its four squares whose three other cells hold exactly one closed cell, that cell,
  // which would complete the square. A neighbour off the grid counts as closed, so a square
  // with one can only name that neighbour, and the caller masks those out.
  static constexpr std::array<uint8_t, 256> kDropped = [] {
    constexpr uint32_t kSquares[4][3] = {{kUpCentre, kUpLeft, kMidLeft},
                                         {kUpCentre, kUpRight, kMidRight},
                                         {kDownCentre, kDownLeft, kMidLeft},
                                         {kDownCentre, kDownRight, kMidRight}};
    std::array<uint8_t, 256> dropped{};
    for (uint32_t pattern = 0; pattern < 256; ++pattern) {
      uint32_t drop = 0;
      for (const auto& square : kSquares) {
        uint32_t closed = 0;
        int closedCount = 0;
        for (const uint32_t cell : square) {
          if ((pattern & cell) == 0) {
            closed = cell;
            ++closedCount;
          }
        }
        if (closedCount == 1) drop |= closed;
      }
      dropped[pattern] = static_cast<uint8_t>(drop);
    }
    return dropped;
  }();

  // For each pattern of open neighbours, the bits kUp, kDown, kLeft and kRight of those that the
  // cell joins.
  static constexpr std::array<uint8_t, 256> kJoined = [] {
    std::array<uint8_t, 256> joined{};
    for (uint32_t pattern = 0; pattern < 256; ++pattern) {
      uint32_t join = 0;
      if ((pattern & kUpCentre) != 0) join |= kUp;
      if ((pattern & kDownCentre) != 0) join |= kDown;
      if ((pattern & kMidLeft) != 0) join |= kLeft;
      if ((pattern & kMidRight) != 0) join |= kRight;
      joined[pattern] = static_cast<uint8_t>(join);
    }
    return joined;
  }();

  // The open states of cells k-1, k and k+1 as bits 0, 1 and 2; needs 0 <= k < N. Bits that
  // fall outside the grid's row are the caller's to mask.
  uint32_t openAround(int32_t k) const {
    if (k == 0) return (states_[0] & 3u) << 1;
    const int32_t first = k - 1;
    // The word after the last word of states is the first of the flags: read, then masked.
    const uint64_t pair = uint64_t{states_[wordOf(first)]} | uint64_t{states_[wordOf(first) + 1]}
                                                                 << 32;
    return static_cast<uint32_t>(pair >> (first & 31)) & 7u;
  }

  // Opens the cell in the grid: drops the flags that its opening clears, and tells its open
  // neighbours.
  Opening openCell(const Place& p) {
    const int32_t i = p.index;
    const int32_t w = cols_;
    uint32_t onGrid = 0xff;
    if (p.row == 0) onGrid &= ~(kUpLeft | kUpCentre | kUpRight);
    if (p.row == rows_ - 1) onGrid &= ~(kDownLeft | kDownCentre | kDownRight);
    if (p.col == 0) onGrid &= ~(kUpLeft | kMidLeft | kDownLeft);
    if (p.col == cols_ - 1) onGrid &= ~(kUpRight | kMidRight | kDownRight);
    uint32_t around = 0;
    if (p.row > 0) around |= openAround(i - w);
    const uint32_t mid = openAround(i);
    around |= (mid & 1) << 3 | (mid & 4) << 2;
    if (p.row < rows_ - 1) around |= openAround(i + w) << 5;
    around &= onGrid;

    --closed_;
    makeUnacceptable(i);
    for (uint32_t drop = kDropped[around] & onGrid; drop != 0; drop &= drop - 1)
      makeUnacceptable(i + offsets_[std::countr_zero(drop)]);
    setOpen(i);
    return {i, kJoined[around]};
  }

  // ---- Openings: the forest's side ----

  // The end test: are the first and the last cell joined?
  bool joined() const {
    return dset3a::findset3(0, cellCount_, parent_) ==
           dset3a::findset3(cellCount_ - 1, cellCount_, parent_);
  }

  // Joins an opened cell to the neighbours that were open when it opened: up, down, left, right.
  void join(const Opening& opening) {
    int32_t cells[4];
    const int count = neighboursOf(opening, cells);
    for (int n = 0; n < count; ++n)
      dset3a::union3(opening.index, cells[n], cellCount_, parent_, rank_);
  }

  // The fetching helpers are always inlined: on its own, a function that only prefetches counts
  // as one without effects, and the compiler drops the calls.

  // The cells that the opening joins, in order, in cells[0 .. count-1]; gives their count. Each
  // candidate is written at cells[count] and kept by counting it, with no branch: which
  // neighbours are open is all but random, and a branch on each mispredicted often.
  [[gnu::always_inline]] int neighboursOf(const Opening& opening, int32_t (&cells)[4]) const {
    const int32_t i = opening.index;
    const uint32_t open = opening.neighbours;
    int count = 0;
    cells[count] = i - cols_;
    count += (open & kUp) != 0;
    cells[count] = i + cols_;
    count += (open & kDown) != 0;
    cells[count] = i - 1;
    count += (open & kLeft) != 0;
    cells[count] = i + 1;
    count += (open & kRight) != 0;
    return count;
  }

  // The forest lines that joining the opening reads first: its own and its open neighbours'
  // (those left and right mostly share the opened cell's lines).
  [[gnu::always_inline]] void fetchLines(const Opening& opening) const {
    const int32_t i = opening.index;
    __builtin_prefetch(parent_ + i);
    __builtin_prefetch(rank_ + i);
    if ((opening.neighbours & kUp) != 0) __builtin_prefetch(parent_ + i - cols_);
    if ((opening.neighbours & kDown) != 0) __builtin_prefetch(parent_ + i + cols_);
  }

  // The entries that the opening's open neighbours' parents are, as the forest stands: mostly
  // the roots that the joins look up.
  [[gnu::always_inline]] void fetchParents(const Opening& opening) const {
    int32_t cells[4];
    const int count = neighboursOf(opening, cells);
    for (int n = 0; n < count; ++n) {
      const int32_t up = parent_[cells[n]];
      __builtin_prefetch(parent_ + up);
      __builtin_prefetch(rank_ + up);
    }
  }

  int32_t rows_;
  int32_t cols_;
  int32_t cellCount_;
  int32_t* cells_;
  uint32_t* states_ = reinterpret_cast<uint32_t*>(cells_);
  uint32_t* flags_ = states_ + wordCount();
  int32_t* parent_;
  int32_t* rank_;
  Draws& draws_;
  FixedDivisor drawRange_;
  FixedDivisor columns_;
  // The index steps to the neighbours, in the order of the neighbourhood's bits.
  const int32_t offsets_[8] = {-cols_ - 1, -cols_, -cols_ + 1, -1, 1, cols_ - 1, cols_, cols_ + 1};
  int32_t acceptable_;  // closed cells whose flag is set
  int32_t closed_ = cellCount_ - 2;
  uint64_t drawn_ = 0;  // draws made and passed over
  // Fetching of the grid's rows ahead of the draws, on grids too large for the cache: while more
  // than an eighth of the cells are acceptable, up to where it has been done.
  bool fetchRows_ = false;
  int32_t denseRows_ = cellCount_ / 8;
  uint64_t rowsFetched_ = 0;
};

// Grids up to this many cells stay in cache: fetching ahead would only cost time.
inline constexpr int32_t kCachedCells = 1 << 17;

// generateMaze, with the choice to take openings ahead of their joins left to the caller (the
// tests take both paths on every grid).
template <DrawSource Draws>
void generate(int32_t rows, int32_t cols, int32_t* cells, int32_t* parent, int32_t* rank,
              Draws& draws, bool ahead) {
  const int32_t cellCount = rows * cols;
  for (int32_t k = 0; k < cellCount; ++k) dset3a::makeset3(k, cellCount, parent, rank);
  if (cellCount <= 2) {
    // Only the first and the last cell, both open from the start.
    for (int32_t k = 0; k < cellCount; ++k) cells[k] = 1;
    if (cellCount == 2) dset3a::union3(0, 1, cellCount, parent, rank);
    return;
  }
  Generator<Draws> generator(rows, cols, cells, parent, rank, draws);
  if constexpr (PeekingSource<Draws>) {
    if (ahead) return generator.runAhead();
  }
  generator.run();
}

}  // namespace detail

template <DrawSource Draws>
void generateMaze(int32_t rows, int32_t cols, int32_t** rowViews, int32_t* cells, int32_t* parent,
                  int32_t* rank, Draws& draws) {
  (void)rowViews;  // row r starts at cells + r * cols; the generator indexes cells directly
  detail::generate(rows, cols, cells, parent, rank, draws, rows * cols > detail::kCachedCells);
}

}  // namespace maze
