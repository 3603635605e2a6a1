// Small helpers for tests that drive a forest by hand.
#pragma once

#include <dset3a.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace dset3a::testing {

using Entries = std::vector<int32_t>;

struct Forest {
  explicit Forest(int32_t count)
      : n(count), parent(static_cast<size_t>(count)), rank(static_cast<size_t>(count)) {
    for (int32_t i = 0; i < n; ++i) makeset3(i, n, parent.data(), rank.data());
  }

  Forest& join(std::initializer_list<std::pair<int32_t, int32_t>> pairs) {
    for (const auto& [a, b] : pairs) union3(a, b, n, parent.data(), rank.data());
    return *this;
  }

  int32_t find(int32_t x) { return findset3(x, n, parent.data()); }

  int32_t n;
  Entries parent;
  Entries rank;
};

// The forest of union3 (0, 1), (2, 3), (1, 3), (4, 5), (6, 7), (5, 7), (3, 7) on 8 elements:
// parent 1 3 3 7 5 7 7 7, rank 0 1 0 2 0 1 0 3, so element 0 lies three steps below its root.
inline Forest deepForest() {
  Forest forest(8);
  forest.join({{0, 1}, {2, 3}, {1, 3}, {4, 5}, {6, 7}, {5, 7}, {3, 7}});
  return forest;
}

}  // namespace dset3a::testing
