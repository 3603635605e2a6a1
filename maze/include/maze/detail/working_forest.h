// The working forest: the disjoint-set forest over the grid's cells while the generator runs,
// joined as dset3a's union3 and findset3 join it (dset3a is its reference, and its test's).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "maze/detail/block_loops.h"
#include "maze/detail/neighbourhood.h"
#include "maze/detail/opening.h"
#include "maze/detail/shares.h"

namespace maze::detail {

// The forest over the grid's cells, and the joins that openings make in it. A small value: a
// thread that joins keeps a copy of its own, apart from everything the openings write.
//
// While the generator runs, the forest is kept in the parent block alone, one entry a cell: a
// non-root holds its parent, as in the finished forest; a root holds ~rank, below 0, since a
// root's own index says nothing. So the ranks that union by rank compares come with the roots
// already read, and the rank block, all 0 at the start, is written only when a root of a higher
// rank goes under another: the rank that it then keeps for good. The joins and lookups are union3
// and findset3 on that layout, step for step; finish() turns it into the finished forest, parent
// and rank entries as union3 and findset3 leave them.
//
// A logged forest (kLogged) also keeps every entry that its joins overwrite, in order, so that
// the joins can be taken back (undo()): the joins of several threads' bands, past the end that
// one of them finds.
struct ForestWrite {
  int32_t at;   // a parent entry, or ~k for rank entry k
  int32_t was;  // what it held before
};

template <bool kLogged>
class BasicForest {
 public:
  BasicForest(int32_t cols, int32_t cellCount, int32_t* parent, int32_t* rank)
      : cols_(cols),
        cellCount_(cellCount),
        joinSteps_{-cols, cols, -1, 1},
        parent_(parent),
        rank_(rank),
        firstRoot_(0),
        lastRoot_(cellCount - 1) {}

  // The same forest, its writes kept in `log`.
  template <bool kOther>
  requires kLogged BasicForest(const BasicForest<kOther>& forest, std::vector<ForestWrite>* log)
      : BasicForest(forest.cols(), forest.cellCount_, forest.parent_, forest.rank_) {
    log_ = log;
  }

  // makeset3 of every cell: every cell a root of rank 0 (in both blocks). On up to `threads`
  // threads.
  void start(int threads) const {
    forEachRange(threads, 0, size(), kShareEntries, [this](size_t first, size_t end) {
      std::fill(parent_ + first, parent_ + end, ~int32_t{0});
      std::fill(rank_ + first, rank_ + end, 0);
    });
  }

  // The end test: are the first and the last cell joined? findset3 of both, in this order; but
  // while the two roots apart that the last test found are roots still, findset3 would find them
  // again and write nothing (it left both paths pointing straight at them, and a path's entries
  // only change when its root goes under another), so the two are apart still.
  bool isJoined() {
    if (firstRoot_ != lastRoot_ && parent_[firstRoot_] < 0 && parent_[lastRoot_] < 0) return false;
    firstRoot_ = rootOf(0);
    lastRoot_ = rootOf(cellCount_ - 1);
    return firstRoot_ == lastRoot_;
  }

  // Joins an opened cell to the neighbours that were open when it opened: up, down, left, right.
  // The cell's own root needs no lookup. A closed cell is a set of its own, so at the first join
  // the cell is its root, and it goes under the neighbour's root (its rank 0 is the lowest, and a
  // tie puts it under); after each join the root is the one that won. So findset3 of the cell, at
  // each later join, follows the cell to the root it went under at the join before, and from
  // there to the present root if that one went under it since: it makes the cell point straight
  // at the present root and writes nothing else.
  void join(const Opening& opening) const {
    const int32_t i = opening.index;
    uint32_t joined = kJoinedNeighbours[opening.neighbours];
    if (joined == 0) return;
    int32_t root = uniteOpened(i, neighbourAt(i, joined));
    for (joined &= joined - 1; joined != 0; joined &= joined - 1) {
      setParent(i, root);
      root = unite(root, neighbourAt(i, joined));
    }
  }

  // The neighbour of cell i that the lowest of the joined bits (kJoinedNeighbours) names.
  [[gnu::always_inline]] int32_t neighbourAt(int32_t i, uint32_t joined) const {
    return i + joinSteps_[static_cast<size_t>(std::countr_zero(joined))];
  }

  // Turns the working layout into the finished forest: each root points at itself and gets its
  // rank. On up to `threads` threads; nothing may be joined afterwards. (The generator does it as
  // a part of its last pass, finishPart() a share at a time.)
  void finish(int threads) const {
    forEachRange(threads, 0, size(), kShareEntries, [this](size_t first, size_t end) {
      finishPart(static_cast<int32_t>(first), static_cast<int32_t>(end));
    });
  }
  // finish() of the entries first .. end-1 alone, for a pass that does more in each share: the
  // parts of a pass may run at once, and once all of them have, the forest is finished.
  void finishPart(int32_t first, int32_t end) const { finishEntries(parent_, rank_, first, end); }

  int32_t cols() const { return cols_; }
  // The working entries: a parent, or ~rank for a root.
  const int32_t* entries() const { return parent_; }

  // Puts back what `writes` overwrote, the latest first.
  void undo(const ForestWrite* writes, size_t count) const {
    for (size_t k = count; k-- > 0;) {
      const ForestWrite& write = writes[k];
      if (write.at >= 0) {
        parent_[write.at] = write.was;
      } else {
        rank_[~write.at] = write.was;
      }
    }
  }

 private:
  // findset3(x): the root, with every cell on the path from x made to point at it.
  int32_t rootOf(int32_t x) const {
    int32_t root = x;
    while (parent_[root] >= 0) root = parent_[root];
    for (int32_t current = x; current != root && parent_[current] != root;) {
      const int32_t next = parent_[current];
      setParent(current, root);
      current = next;
    }
    return root;
  }

  // findset3(b): the root, with every cell on the path from b made to point at it. A
  // neighbour's path is mostly at most two steps long; such a path is followed without a branch
  // on its length, and the one write that findset3 may make on it (b straight to the root) is
  // made in any case (where b is the root or points at it, b's entry is written back).
  int32_t neighbourRoot(int32_t b) const {
    const int32_t up = parent_[b];
    const int32_t first = up >= 0 ? up : b;
    const int32_t upUp = parent_[first];
    const int32_t second = upUp >= 0 ? upUp : first;
    if (parent_[second] >= 0) [[unlikely]]
      return rootOf(b);
    setParent(b, b == second ? up : second);
    return second;
  }

  // union3(a, b) of a cell a just opened, a root of rank 0: it goes under b's root, the lowest
  // rank against any other (a tie puts it under too, and raises b's root to rank 1). Gives the
  // root of the joined set.
  int32_t uniteOpened(int32_t a, int32_t b) const {
    const int32_t rootB = neighbourRoot(b);
    const int32_t entryB = parent_[rootB];
    setParent(a, rootB);
    setParent(rootB, entryB - (entryB == ~int32_t{0} ? 1 : 0));
    return rootB;
  }

  // union3(a, b) of a cell a whose root is rootA: b's root looked up, then the lower rank goes
  // under the higher, and on a tie a's root goes under b's, whose rank rises by 1 (also when the
  // two roots are one: a self-merge). Without branches: which root wins is as good as random in a
  // maze. Gives the root of the joined set.
  int32_t unite(int32_t rootA, int32_t b) const {
    const int32_t rootB = neighbourRoot(b);
    const int32_t entryA = parent_[rootA];
    const int32_t entryB = parent_[rootB];
    const bool aWins = entryA < entryB;  // a higher rank
    const int32_t loser = aWins ? rootB : rootA;
    const int32_t winner = aWins ? rootA : rootB;
    const int32_t loserEntry = aWins ? entryB : entryA;
    const int32_t winnerEntry = aWins ? entryA : entryB;
    // In a self-merge loser and winner are one cell, and the second write is the one that stays.
    setParent(loser, winner);
    // Most roots that go under another are cells of rank 0 just opened, whose rank entry holds
    // 0 already: the line is not written.
    if (loserEntry != ~int32_t{0}) setRank(loser, ~loserEntry);
    setParent(winner, winnerEntry - (entryA == entryB ? 1 : 0));
    return winner;
  }

  template <bool>
  friend class BasicForest;

  void setParent(int32_t k, int32_t value) const {
    if constexpr (kLogged) log_->push_back({k, parent_[k]});
    parent_[k] = value;
  }
  void setRank(int32_t k, int32_t value) const {
    if constexpr (kLogged) log_->push_back({~k, rank_[k]});
    rank_[k] = value;
  }

  // The whole-forest passes go a share of 2 MiB of entries at a time.
  static constexpr size_t kShareEntries = size_t{1} << 19;
  size_t size() const { return static_cast<size_t>(cellCount_); }

  int32_t cols_;
  int32_t cellCount_;
  std::array<int32_t, 4> joinSteps_;  // up, down, left, right
  int32_t* parent_;
  int32_t* rank_;
  // What the last end test found, apart: each cell a root of its own before the first.
  int32_t firstRoot_;
  int32_t lastRoot_;
  std::vector<ForestWrite>* log_ = nullptr;  // with kLogged
};

using Forest = BasicForest<false>;
using LoggedForest = BasicForest<true>;

}  // namespace maze::detail
