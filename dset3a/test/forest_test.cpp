/*
 * Checks the forest operations on small arrays whose entries can be worked out by hand, and on one
 * long chain. Most of the checks compare whole parent and rank arrays rather than returned roots
 * alone, so a stray write or an extra compression shows up. The compression cases start from
 * deepForest, where paths are long enough to change.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "forest_support.h"

namespace dset3a::testing {
namespace {

// The filler 9 is neither an element nor a value that makeset3 writes here, so an entry it touches
// stands out.
TEST(Makeset, WritesOnlyItsOwnEntriesAndNothingOutOfRange) {
  const struct {
    int32_t element;
    Entries parent;
    Entries rank;
  } cases[] = {
      {-1, Entries(8, 9), Entries(8, 9)},
      {8, Entries(8, 9), Entries(8, 9)},
      {3, {9, 9, 9, 3, 9, 9, 9, 9}, {9, 9, 9, 0, 9, 9, 9, 9}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE("element " + std::to_string(row.element));
    Entries parent(8, 9);
    Entries rank(8, 9);
    makeset3(row.element, 8, parent.data(), rank.data());
    EXPECT_EQ(parent, row.parent);
    EXPECT_EQ(rank, row.rank);
  }
}

TEST(Findset, OutOfRangeGivesMinusOneAndAFreshElementIsItsOwnRoot) {
  Forest forest(8);
  EXPECT_EQ(forest.find(-1), -1);
  EXPECT_EQ(forest.find(8), -1);
  EXPECT_EQ(findset3(0, 0, forest.parent.data()), -1);
  EXPECT_EQ(findset3(0, -5, forest.parent.data()), -1);
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(forest.find(i), i);
  EXPECT_EQ(forest.parent, (Entries{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Union, TieBreakPutsTheFirstRootUnderTheSecond) {
  Forest forest(8);
  forest.join({{0, 1}});
  EXPECT_EQ(forest.parent, (Entries{1, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(forest.rank, (Entries{0, 1, 0, 0, 0, 0, 0, 0}));
}

// Joining 0 and 1 again merges root 1 with itself: the ranks tie, so parent[1] stays 1 and rank[1]
// goes from 1 to 2. At rank 3, root 1 then stays root over the fresh 2 and 3, as second and as
// first argument.
TEST(Union, SelfMergeRaisesTheRankAndHigherRankWinsInEitherOrder) {
  Forest forest(8);
  forest.join({{0, 1}, {0, 1}});
  EXPECT_EQ(forest.parent, (Entries{1, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(forest.rank[1], 2);
  forest.join({{1, 0}});
  EXPECT_EQ(forest.rank[1], 3);
  forest.join({{2, 1}, {1, 3}});
  EXPECT_EQ(forest.parent, (Entries{1, 1, 1, 1, 4, 5, 6, 7}));
  EXPECT_EQ(forest.rank, (Entries{0, 3, 0, 0, 0, 0, 0, 0}));
}

// The walk from 0 passes 1 and 3 to root 7, so 0 and 1 now point to 7 while 2 still hangs under 3.
// Lookups leave the ranks alone.
TEST(Findset, CompressesExactlyTheWalkedPath) {
  Forest forest = deepForest();
  ASSERT_EQ(forest.parent, (Entries{1, 3, 3, 7, 5, 7, 7, 7}));
  ASSERT_EQ(forest.rank, (Entries{0, 1, 0, 2, 0, 1, 0, 3}));
  EXPECT_EQ(forest.find(0), 7);
  EXPECT_EQ(forest.parent, (Entries{7, 7, 3, 7, 5, 7, 7, 7}));
  EXPECT_EQ(forest.find(2), 7);
  EXPECT_EQ(forest.parent, (Entries{7, 7, 7, 7, 5, 7, 7, 7}));
  EXPECT_EQ(forest.rank, (Entries{0, 1, 0, 2, 0, 1, 0, 3}));
}

// The valid argument must not be looked up either: a lookup of 0 in this forest would compress its
// path and show as a changed parent.
TEST(Forest, OutOfRangeArgumentsTouchNothing) {
  const struct {
    const char* call;
    std::function<void(Forest&)> apply;
  } cases[] = {
      {"union3(0, 8)", [](Forest& f) { union3(0, 8, 8, f.parent.data(), f.rank.data()); }},
      {"union3(8, 0)", [](Forest& f) { union3(8, 0, 8, f.parent.data(), f.rank.data()); }},
      {"union3(0, -1)", [](Forest& f) { union3(0, -1, 8, f.parent.data(), f.rank.data()); }},
      {"union3(-1, 0)", [](Forest& f) { union3(-1, 0, 8, f.parent.data(), f.rank.data()); }},
      {"mergetrees3(0, 8)",
       [](Forest& f) { mergetrees3(0, 8, 8, f.parent.data(), f.rank.data()); }},
      {"mergetrees3(-1, 7)",
       [](Forest& f) { mergetrees3(-1, 7, 8, f.parent.data(), f.rank.data()); }},
      {"union3 with count 0", [](Forest& f) { union3(0, 1, 0, f.parent.data(), f.rank.data()); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.call);
    Forest forest = deepForest();
    const Forest before = forest;
    row.apply(forest);
    EXPECT_EQ(forest.parent, before.parent);
    EXPECT_EQ(forest.rank, before.rank);
  }
}

TEST(Mergetrees, SelfMergeOfAFreshRootRaisesItsRankOnly) {
  Forest forest(8);
  mergetrees3(4, 4, 8, forest.parent.data(), forest.rank.data());
  EXPECT_EQ(forest.parent, (Entries{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(forest.rank, (Entries{0, 0, 0, 0, 1, 0, 0, 0}));
}

// The lookups repoint 2, then 0 and 1, to the shared root 7, whose rank goes from 3 to 4. Element
// 4 is on neither path and keeps parent 5.
TEST(Union, WithinOneSetCompressesBothPathsAndRaisesTheRootRank) {
  Forest forest = deepForest();
  forest.join({{0, 2}});
  EXPECT_EQ(forest.parent, (Entries{7, 7, 7, 7, 5, 7, 7, 7}));
  EXPECT_EQ(forest.rank, (Entries{0, 1, 0, 2, 0, 1, 0, 4}));
}

TEST(Findset, LongChainNeedsNoStack) {
  // A chain built by hand, deeper than any recursion would survive.
  constexpr int32_t n = 1 << 22;
  Entries parent(n);
  for (int32_t i = 0; i < n; ++i) parent[static_cast<size_t>(i)] = i == n - 1 ? i : i + 1;
  EXPECT_EQ(findset3(0, n, parent.data()), n - 1);
  EXPECT_EQ(parent[0], n - 1);
  // An entry from the middle shows that compression went on along the chain and did not stop at
  // the starting element.
  EXPECT_EQ(parent[n / 2], n - 1);
}

}  // namespace
}  // namespace dset3a::testing
