// The body of generateMaze; included by maze/generator.h only.
//
// Every draw of the plain algorithm is made, or jumped over only where it provably changes
// nothing, so the grid, the forest and the draws used are exactly those of drawing one at a
// time. What makes it fast:
// - Acceptability flags. A closed cell is acceptable when opening it would complete no open
//   2 x 2 square. Opening a cell can make closed cells of its 3 x 3 neighbourhood unacceptable,
//   never acceptable, so one flag per cell, cleared at those few cells, answers each draw
//   exactly.
// - A packed grid. The open states and the flags take two bits a cell at the start of the cells
//   block, N/4 bytes that stay in cache far better than a word per cell; each cell gets its word
//   when the generator is done.
// - Stuck openings jumped. With no acceptable cell left, draws 1 .. 10N-1 of an opening can
//   accept nothing: the source jumps over them, and the opening takes the first closed cell
//   drawn from draw 10N on.
// - Remainders by multiplication and, on grids too large for the cache while acceptable cells
//   are dense, prefetching of what upcoming draws will read.
#pragma once

#include <cstddef>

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
  // How many draws ahead each step of fetching works (see draw()); all lie within what
  // GlibcRandom::peek can see.
  static constexpr size_t kFlagDistance = 28;
  static constexpr size_t kPrefetchDistance = 12;
  static constexpr size_t kRootDistance = 4;

  Generator(int32_t rows, int32_t cols, int32_t* cells, int32_t* parent, int32_t* rank,
            Draws& draws, bool prefetch)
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
        acceptable_(cellCount_ - 2),
        prefetching_(prefetch) {}

  // Needs N >= 3 and a fresh forest; writes every cell.
  void run() {
    packGrid();
    const int32_t last = cellCount_ - 1;
    while (dset3a::findset3(0, cellCount_, parent_) != dset3a::findset3(last, cellCount_, parent_))
      openOne();
    unpackGrid();
  }

 private:
  struct Place {
    int32_t index;
    int32_t row;
    int32_t col;
  };

  // ---- The packed grid ----
  //
  // While it runs, the generator keeps the grid packed at the start of the cells block, 32 cells
  // to a pair of words: word 2m holds the open states of cells 32m .. 32m+31 (bit j for cell
  // 32m + j), word 2m+1 their acceptability flags. That is N/16 words, small enough to stay in
  // cache where a word per cell would not. The rest of the block is written only at the end.

  static int32_t pairOf(int32_t k) { return 2 * (k >> 5); }
  static uint32_t bitOf(int32_t k) { return uint32_t{1} << (k & 31); }
  int32_t blockCount() const { return (cellCount_ + 31) / 32; }

  void packGrid() {
    for (int32_t m = 0; m < blockCount(); ++m) {
      packed_[2 * m] = 0;
      packed_[2 * m + 1] = ~uint32_t{0};
    }
    if (cellCount_ % 32 != 0) packed_[pairOf(cellCount_) + 1] = bitOf(cellCount_) - 1;
    for (const int32_t end : {0, cellCount_ - 1}) {
      packed_[pairOf(end)] |= bitOf(end);
      packed_[pairOf(end) + 1] &= ~bitOf(end);
    }
  }

  // Writes each cell's open state as a word of its own, from the last block down: the words
  // written for block m, 32m .. 32m+31, lie past every pair that the blocks below it still need.
  void unpackGrid() {
    for (int32_t m = blockCount() - 1; m >= 0; --m) {
      const uint32_t states = packed_[2 * m];
      const int32_t first = 32 * m;
      const int32_t end = first + 32 < cellCount_ ? first + 32 : cellCount_;
      for (int32_t k = first; k < end; ++k)
        cells_[k] = static_cast<int32_t>((states >> (k - first)) & 1);
    }
  }

  bool open(int32_t k) const { return (packed_[pairOf(k)] & bitOf(k)) != 0; }
  void setOpen(int32_t k) { packed_[pairOf(k)] |= bitOf(k); }
  bool acceptable(int32_t k) const { return (packed_[pairOf(k) + 1] & bitOf(k)) != 0; }
  // Cell k can no longer be taken: clears its flag and counts it out, if it was acceptable.
  void makeUnacceptable(int32_t k) {
    uint32_t& flags = packed_[pairOf(k) + 1];
    if ((flags & bitOf(k)) == 0) return;
    flags &= ~bitOf(k);
    --acceptable_;
  }

  Place placeOf(int32_t index) const {
    const auto row = static_cast<int32_t>(columns_.quotient(static_cast<uint32_t>(index)));
    return {index, row, index - row * cols_};
  }

  // ---- Draws ----

  int32_t cellOf(int32_t value) const {
    return static_cast<int32_t>(drawRange_.remainder(static_cast<uint32_t>(value))) + 1;
  }

  // With a source that shows its values ahead, a draw also fetches, in steps, the memory of
  // the draws that follow it:
  //   kFlagDistance on,     the word that holds that cell's flag;
  //   kPrefetchDistance on, if that cell is acceptable, and so likely to be opened, its rows of
  //                         the grid and its forest entries;
  //   kRootDistance on,     if that cell is acceptable, the roots of its open neighbours' sets.
  // Only while acceptable cells are dense: once they are sparse (or gone), nearly every draw ends
  // at its flag and openings are rare beside draws, so the steps would cost more than they save.
  int32_t draw() {
    if constexpr (PeekingSource<Draws>) {
      if (prefetching_ && acceptable_ > dense_) {
        __builtin_prefetch(packed_ + pairOf(cellOf(draws_.peek(kFlagDistance))));
        const int32_t near = cellOf(draws_.peek(kPrefetchDistance));
        if (acceptable(near)) fetchOpeningOf(near);
        const int32_t soon = cellOf(draws_.peek(kRootDistance));
        if (acceptable(soon)) fetchRootsAround(soon);
      }
    }
    return cellOf(draws_.next());
  }

  void fetchOpeningOf(int32_t cell) const {
    const int32_t above = cell >= cols_ ? cell - cols_ : cell;
    const int32_t below = cell < cellCount_ - cols_ ? cell + cols_ : cell;
    __builtin_prefetch(packed_ + pairOf(above));
    __builtin_prefetch(packed_ + pairOf(below));
    __builtin_prefetch(parent_ + cell);
    __builtin_prefetch(parent_ + above);
    __builtin_prefetch(parent_ + below);
    __builtin_prefetch(rank_ + cell);
  }

  void fetchRootsAround(int32_t cell) const {
    const auto fetchRoot = [&](int32_t neighbour) {
      if (!open(neighbour)) return;
      const int32_t up = parent_[neighbour];
      __builtin_prefetch(parent_ + up);
      __builtin_prefetch(rank_ + up);
    };
    const Place p = placeOf(cell);
    if (p.row > 0) fetchRoot(cell - cols_);
    if (p.row < rows_ - 1) fetchRoot(cell + cols_);
    if (p.col > 0) fetchRoot(cell - 1);
    if (p.col < cols_ - 1) fetchRoot(cell + 1);
  }

  // ---- One opening ----

  void openOne() {
    const int32_t budget = 10 * cellCount_;
    if (acceptable_ == 0) {
      draws_.discard(static_cast<uint64_t>(budget - 1));
    } else {
      // Draws 1 .. 10N-1 take an acceptable cell and nothing else.
      for (int32_t drawsLeft = budget - 1; drawsLeft > 0; --drawsLeft) {
        const int32_t index = draw();
        if (acceptable(index)) {
          openCell(placeOf(index));
          return;
        }
      }
    }
    // From draw 10N on, the first closed cell drawn is taken.
    int32_t index = draw();
    while (open(index)) index = draw();
    openCell(placeOf(index));
  }

  // Opens p and joins it to its open neighbours: up, down, left, right.
  void openCell(const Place& p) {
    const int32_t i = p.index;
    makeUnacceptable(i);
    dropNewlyUnacceptable(p);
    setOpen(i);
    const auto joinIfOpen = [&](int32_t neighbour) {
      if (open(neighbour)) dset3a::union3(i, neighbour, cellCount_, parent_, rank_);
    };
    if (p.row > 0) joinIfOpen(i - cols_);
    if (p.row < rows_ - 1) joinIfOpen(i + cols_);
    if (p.col > 0) joinIfOpen(i - 1);
    if (p.col < cols_ - 1) joinIfOpen(i + 1);
  }

  // For each square of p whose three other cells hold exactly one closed cell, that cell will
  // complete the square once p opens: it is acceptable no more.
  void dropNewlyUnacceptable(const Place& p) {
    const int32_t i = p.index;
    const int32_t w = cols_;
    const auto consider = [&](int32_t a, int32_t b, int32_t c) {
      const int closed = !open(a) + !open(b) + !open(c);
      if (closed != 1) return;
      makeUnacceptable(!open(a) ? a : !open(b) ? b : c);
    };
    const bool up = p.row > 0;
    const bool down = p.row < rows_ - 1;
    const bool left = p.col > 0;
    const bool right = p.col < cols_ - 1;
    if (up && left) consider(i - w, i - w - 1, i - 1);
    if (up && right) consider(i - w, i - w + 1, i + 1);
    if (down && left) consider(i + w, i + w - 1, i - 1);
    if (down && right) consider(i + w, i + w + 1, i + 1);
  }

  int32_t rows_;
  int32_t cols_;
  int32_t cellCount_;
  int32_t* cells_;
  uint32_t* packed_ = reinterpret_cast<uint32_t*>(cells_);
  int32_t* parent_;
  int32_t* rank_;
  Draws& draws_;
  FixedDivisor drawRange_;
  FixedDivisor columns_;
  int32_t acceptable_;  // closed cells whose flag is set
  bool prefetching_;
  int32_t dense_ = cellCount_ / 16;  // acceptable cells above which fetching ahead pays
};

// Grids up to this many cells stay in cache: fetching ahead would only cost time.
inline constexpr int32_t kCachedCells = 1 << 17;

// generateMaze, with the choice to fetch ahead left to the caller (the tests take both paths).
template <DrawSource Draws>
void generate(int32_t rows, int32_t cols, int32_t* cells, int32_t* parent, int32_t* rank,
              Draws& draws, bool prefetch) {
  const int32_t cellCount = rows * cols;
  for (int32_t k = 0; k < cellCount; ++k) dset3a::makeset3(k, cellCount, parent, rank);
  if (cellCount <= 2) {
    // Only the first and the last cell, both open from the start.
    for (int32_t k = 0; k < cellCount; ++k) cells[k] = 1;
    if (cellCount == 2) dset3a::union3(0, 1, cellCount, parent, rank);
    return;
  }
  Generator<Draws>(rows, cols, cells, parent, rank, draws, prefetch).run();
}

}  // namespace detail

template <DrawSource Draws>
void generateMaze(int32_t rows, int32_t cols, int32_t** rowViews, int32_t* cells, int32_t* parent,
                  int32_t* rank, Draws& draws) {
  (void)rowViews;  // row r starts at cells + r * cols; the generator indexes cells directly
  detail::generate(rows, cols, cells, parent, rank, draws, rows * cols > detail::kCachedCells);
}

}  // namespace maze
