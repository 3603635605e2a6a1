// Openings for the tests of the band joins and the local joins: every cell of a grid opened
// once, in a random order, and blocks for the forest they are joined in.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "maze/detail/generator_core.h"
#include "maze/detail/neighbourhood.h"

namespace maze::testing {

// Every cell between the first and the last opened once, in a random order, each with the
// neighbours open when it opens: sets of every shape, most of them reaching across bands late.
inline std::vector<detail::Opening> openingsOfAGrid(int32_t rows, int32_t cols,
                                                    std::mt19937& random) {
  const int32_t cellCount = rows * cols;
  std::vector<int32_t> order(static_cast<size_t>(cellCount - 2));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<char> open(static_cast<size_t>(cellCount), 0);
  open.front() = open.back() = 1;
  const auto isOpen = [&](int32_t r, int32_t c) {
    return r >= 0 && r < rows && c >= 0 && c < cols && open[static_cast<size_t>(r * cols + c)];
  };
  std::vector<detail::Opening> openings;
  for (const int32_t cell : order) {
    const int32_t r = cell / cols;
    const int32_t c = cell % cols;
    const uint32_t around =
        (isOpen(r - 1, c) ? detail::kUp : 0u) | (isOpen(r + 1, c) ? detail::kDown : 0u) |
        (isOpen(r, c - 1) ? detail::kLeft : 0u) | (isOpen(r, c + 1) ? detail::kRight : 0u);
    openings.push_back({cell, static_cast<uint8_t>(around), false, false});
    open[static_cast<size_t>(cell)] = 1;
  }
  return openings;
}

struct ForestBlocks {
  explicit ForestBlocks(int32_t cellCount)
      : parent(static_cast<size_t>(cellCount)), rank(static_cast<size_t>(cellCount)) {}
  std::vector<int32_t> parent;
  std::vector<int32_t> rank;
};

}  // namespace maze::testing
