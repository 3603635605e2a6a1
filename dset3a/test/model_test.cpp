// Long random sequences of joins and lookups, checked after every step against a plain model
// that keeps one label per element.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>

#include "forest_support.h"

namespace dset3a::testing {
namespace {

// Two elements are in one set exactly when their labels are equal. Labels start as 0 to n - 1 and
// joins only copy existing ones, so they stay usable as indexes.
struct LabelModel {
  explicit LabelModel(int32_t n) : label(static_cast<size_t>(n)) {
    std::iota(label.begin(), label.end(), 0);
  }
  void join(int32_t a, int32_t b) {
    // Copies, because std::replace takes its values by reference and would otherwise see label[a]
    // change while it runs. With labels 0 1 2, joining 0 and 1 gives 1 1 2.
    const int32_t from = label[static_cast<size_t>(a)];
    const int32_t to = label[static_cast<size_t>(b)];
    std::replace(label.begin(), label.end(), from, to);
  }
  Entries label;
};

// The forest's sets equal the model's: same root exactly when same label, both ways.
void expectSamePartition(Forest& forest, const LabelModel& model) {
  Entries rootOfLabel(static_cast<size_t>(forest.n), -1);
  Entries labelOfRoot(static_cast<size_t>(forest.n), -1);
  for (int32_t i = 0; i < forest.n; ++i) {
    // Climbs by hand instead of calling findset3, which would compress the paths after every step
    // and leave the lookups under test little to do.
    int32_t root = i;
    while (forest.parent[static_cast<size_t>(root)] != root)
      root = forest.parent[static_cast<size_t>(root)];
    const int32_t label = model.label[static_cast<size_t>(i)];
    int32_t& knownRoot = rootOfLabel[static_cast<size_t>(label)];
    int32_t& knownLabel = labelOfRoot[static_cast<size_t>(root)];
    // The first element seen with a label or a root records the pair. A later mismatch means one
    // label split over two roots, or one root shared by two labels.
    if (knownRoot == -1) knownRoot = root;
    if (knownLabel == -1) knownLabel = label;
    ASSERT_EQ(knownRoot, root) << "element " << i;
    ASSERT_EQ(knownLabel, label) << "element " << i;
  }
}

// A strict rise from child to parent rules out cycles. It holds because a tie between two roots
// raises the rank of the one that stays, and compression repoints an element only to a root
// further up its own path.
void expectRanksRiseTowardsRoots(const Forest& forest) {
  for (size_t i = 0; i < forest.parent.size(); ++i) {
    const auto up = static_cast<size_t>(forest.parent[i]);
    if (up != i) {
      ASSERT_LT(forest.rank[i], forest.rank[up]) << "element " << i;
    }
  }
}

TEST(ForestModel, RandomJoinsAndLookupsMatchTheModel) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto n = static_cast<int32_t>(1 + random() % (seed % 3 == 0 ? 400 : 40));
    Forest forest(n);
    LabelModel model(n);
    std::uniform_int_distribution<int32_t> element(0, n - 1);
    for (int step = 0; step < 3 * n + 20; ++step) {
      const int32_t a = element(random);
      const int32_t b = element(random);
      if (random() % 3 == 0) {
        Entries path;
        // Records the walk from a to its root before the lookup rewrites it. The test for an empty
        // path lets a itself in, even when it is the root.
        for (int32_t x = a;
             path.empty() || forest.parent[static_cast<size_t>(path.back())] != path.back();
             x = forest.parent[static_cast<size_t>(x)])
          path.push_back(x);
        Entries expected = forest.parent;
        for (const int32_t x : path) expected[static_cast<size_t>(x)] = path.back();
        const Entries ranks = forest.rank;
        ASSERT_EQ(forest.find(a), path.back());
        ASSERT_EQ(forest.parent, expected) << "lookup of " << a;
        ASSERT_EQ(forest.rank, ranks);
      } else {
        forest.join({{a, b}});
        model.join(a, b);
      }
      ASSERT_NO_FATAL_FAILURE(expectSamePartition(forest, model));
      ASSERT_NO_FATAL_FAILURE(expectRanksRiseTowardsRoots(forest));
    }
  }
}

TEST(ForestModel, EqualsetAgreesWithTheModelAcrossJoinOrders) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto n = static_cast<int32_t>(1 + random() % 30);
    std::uniform_int_distribution<int32_t> element(0, n - 1);
    std::vector<std::pair<int32_t, int32_t>> joins(random() % static_cast<uint32_t>(n + 1));
    for (auto& join : joins) join = {element(random), element(random)};

    // The same joins in another order and with swapped arguments give the same sets; one
    // extra join may or may not change them, and the model says which.
    auto reordered = joins;
    std::shuffle(reordered.begin(), reordered.end(), random);
    for (auto& join : reordered)
      if (random() % 2 != 0) std::swap(join.first, join.second);
    const std::pair<int32_t, int32_t> extra{element(random), element(random)};

    Forest first(n);
    Forest second(n);
    LabelModel model(n);
    for (const auto& [a, b] : joins) {
      first.join({{a, b}});
      model.join(a, b);
    }
    for (const auto& [a, b] : reordered) second.join({{a, b}});
    // Worked out from the model, which never gets the extra join. Equal labels mean that the extra
    // pair is already in one set, so the two forests must still compare equal after it; different
    // labels mean that second loses a set.
    const bool extraMerges = model.label[static_cast<size_t>(extra.first)] !=
                             model.label[static_cast<size_t>(extra.second)];

    EXPECT_EQ(equalset(n, first.parent.data(), n, second.parent.data()), 1);
    second.join({extra});
    EXPECT_EQ(equalset(n, first.parent.data(), n, second.parent.data()), extraMerges ? 0 : 1);
    EXPECT_EQ(equalset(n, second.parent.data(), n, first.parent.data()), extraMerges ? 0 : 1);
  }
}

}  // namespace
}  // namespace dset3a::testing
