/*
 * Pins the exact text that printset writes, the answers of equalset, and what equalset does to the
 * arrays it compares. Printed text is taken by capturing stdout. Forests come from joins or from a
 * hand-written parent array, and several cases compare the parents afterwards, because lookups
 * compress paths even when the answer is 0.
 */
#include <gtest/gtest.h>

#include <string>

#include "forest_support.h"

namespace dset3a::testing {
namespace {

std::string printed(int32_t n, const int32_t* parent, const int32_t* rank) {
  ::testing::internal::CaptureStdout();
  printset(n, parent, rank);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Printset, WritesIndexParentAndRankRows) {
  Forest forest(4);
  forest.join({{0, 1}});
  EXPECT_EQ(printed(4, forest.parent.data(), forest.rank.data()),
            "\n"
            "          0  1  2  3\n"
            "parent:   1  1  2  3\n"
            "rank:     0  1  0  0\n");
}

// The loops do not run for a count of 0 or less, so the null arrays are not read.
TEST(Printset, EmptyOrNegativeCountWritesTheLabelsAlone) {
  for (const int32_t n : {0, -3}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(printed(n, nullptr, nullptr), "\n        \nparent: \nrank:   \n");
  }
}

// The width of 3 is a minimum: 1234 takes four columns, -5 is padded to three and 100 fills its
// three, so the last two touch.
TEST(Printset, WideNumbersArePrintedWholeWithoutSeparators) {
  const Entries parent{1234, -5, 100};
  const Entries rank{0, 0, 0};
  EXPECT_EQ(printed(3, parent.data(), rank.data()),
            "\n"
            "          0  1  2\n"
            "parent: 1234 -5100\n"
            "rank:     0  0  0\n");
}

TEST(Printset, IndexRowOfAThousandElementsRunsTogether) {
  const Entries zeros(1001, 0);
  const std::string out = printed(1001, zeros.data(), zeros.data());
  EXPECT_NE(out.find(" 98 99100101"), std::string::npos);
  EXPECT_NE(out.find("9989991000\nparent: "), std::string::npos);
}

// Ranks stay 0 whatever the shape, which is enough for equalset because it uses parents alone.
Forest forestWithParents(const Entries& parent) {
  Forest forest(static_cast<int32_t>(parent.size()));
  forest.parent = parent;
  return forest;
}

TEST(Equalset, DifferentCountsGiveZeroAndTouchNeither) {
  Forest first = deepForest();
  Forest second(7);
  const Entries before = first.parent;
  EXPECT_EQ(equalset(8, first.parent.data(), 7, second.parent.data()), 0);
  EXPECT_EQ(first.parent, before);
  EXPECT_EQ(second.parent, (Entries{0, 1, 2, 3, 4, 5, 6}));
}

TEST(Equalset, EqualEmptyOrNegativeCountsGiveOne) {
  for (const int32_t n : {0, -1, -8}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(equalset(n, nullptr, n, nullptr), 1);
  }
}

TEST(Equalset, ComparesPartitionsNotShapesInEitherOrder) {
  const Entries shapeA{0, 2, 2, 5, 5, 5, 5, 2};
  const Entries shapeB{0, 7, 7, 4, 4, 4, 4, 7};
  const Entries joinedB{7, 7, 7, 4, 4, 4, 4, 7};
  // With 0 joined only in the second forest, the check from first to second passes for element 0,
  // whose root is itself. The reverse check fails: 0 has root 7 there, and 7 lies under 2 in the
  // first.
  const struct {
    const char* name;
    Entries first;
    Entries second;
    int32_t expected;
  } cases[] = {
      {"fresh forests", {0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, 1},
      {"same sets, other shapes", shapeA, shapeB, 1},
      {"same sets, other shapes, swapped", shapeB, shapeA, 1},
      {"0 joined in the second", shapeA, joinedB, 0},
      {"0 joined in the first", joinedB, shapeA, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Forest first = forestWithParents(row.first);
    Forest second = forestWithParents(row.second);
    EXPECT_EQ(equalset(8, first.parent.data(), 8, second.parent.data()), row.expected);
  }
}

TEST(Equalset, AgreementFlattensBothForests) {
  Forest first = deepForest();
  Forest second(8);
  for (int32_t i = 1; i < 8; ++i) second.join({{0, i}});
  ASSERT_EQ(second.parent, (Entries{1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(equalset(8, first.parent.data(), 8, second.parent.data()), 1);
  EXPECT_EQ(first.parent, (Entries{7, 7, 7, 7, 7, 7, 7, 7}));
  EXPECT_EQ(second.parent, (Entries{1, 1, 1, 1, 1, 1, 1, 1}));
}

// Element 0 has root 7 in the first forest, but 0 and 7 are apart in the fresh one, so the
// comparison ends there. Only the path 0, 1, 3, 7 is compressed; 2 and 4 keep parents 3 and 5.
TEST(Equalset, StopsAtTheFirstFailingElement) {
  Forest first = deepForest();
  Forest fresh(8);
  EXPECT_EQ(equalset(8, first.parent.data(), 8, fresh.parent.data()), 0);
  EXPECT_EQ(first.parent, (Entries{7, 7, 3, 7, 5, 7, 7, 7}));
  EXPECT_EQ(fresh.parent, (Entries{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(Equalset, SameArrayTwiceGivesOneAndFlattensIt) {
  Forest forest = deepForest();
  EXPECT_EQ(equalset(8, forest.parent.data(), 8, forest.parent.data()), 1);
  EXPECT_EQ(forest.parent, (Entries{7, 7, 7, 7, 7, 7, 7, 7}));
}

}  // namespace
}  // namespace dset3a::testing
