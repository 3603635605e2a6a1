// The bitmap of a range of cells against a plain model, one bool a cell: the range, tests and
// the runs of set bits, on ranges that begin anywhere in a word and end anywhere in one, with
// bits set at random, and its pages mapped halfway through (which keeps the bits set before).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "maze/detail/cell_bitmap.h"

namespace maze::testing {
namespace {

using detail::CellBitmap;

// The run of set cells through set cell k of the model, its cells first .. first+size-1: the
// first and the last cell of the run.
int32_t modelRunStart(const std::vector<bool>& set, int32_t first, int32_t k) {
  while (k > first && set[static_cast<size_t>(k - 1 - first)]) --k;
  return k;
}
int32_t modelRunEnd(const std::vector<bool>& set, int32_t first, int32_t k) {
  const auto size = static_cast<int32_t>(set.size());
  while (k + 1 < first + size && set[static_cast<size_t>(k + 1 - first)]) ++k;
  return k;
}

TEST(CellBitmap, AgainstOneBoolACell) {
  std::mt19937 random(20261219);
  // Sizes around a word and two, and longer ones, over several 4 KiB pages of words too; first
  // cells anywhere, negative ones too.
  const int32_t sizes[] = {1, 2, 3, 63, 64, 65, 127, 128, 129, 1000, 32767, 32768, 100001};
  for (const int32_t size : sizes) {
    for (int round = 0; round < 20; ++round) {
      const int32_t first = static_cast<int32_t>(random() % 200) - 100;
      SCOPED_TRACE("cells " + std::to_string(first) + " .. +" + std::to_string(size) + ", round " +
                   std::to_string(round));
      CellBitmap bits(first, size);
      std::vector<bool> model(static_cast<size_t>(size), false);
      // Dense in some rounds, sparse in others, so that runs are long and short.
      const uint32_t percent = 10 + 20 * static_cast<uint32_t>(round % 5);
      for (int change = 0; change < size; ++change) {
        if (change == size / 2) bits.mapPages();
        const int32_t k = first + static_cast<int32_t>(random() % static_cast<uint32_t>(size));
        if (random() % 100 < percent) {
          bits.set(k);
          model[static_cast<size_t>(k - first)] = true;
        }
      }
      const auto at = [&](int32_t k) {
        return k >= first && k < first + size && model[static_cast<size_t>(k - first)];
      };
      EXPECT_FALSE(bits.holds(first - 1));
      EXPECT_FALSE(bits.holds(first + size));
      for (int32_t k = first; k < first + size; ++k) {
        ASSERT_TRUE(bits.holds(k)) << "cell " << k;
        ASSERT_EQ(bits.test(k), at(k)) << "cell " << k;
        if (at(k)) {
          ASSERT_EQ(bits.runStart(k), modelRunStart(model, first, k)) << "cell " << k;
          ASSERT_EQ(bits.runEnd(k), modelRunEnd(model, first, k)) << "cell " << k;
        }
      }
    }
  }
}

// Every cell set: the one run spans the range, and ends at its last cell.
TEST(CellBitmap, EveryCellSet) {
  for (const int32_t size : {1, 63, 64, 65, 128}) {
    SCOPED_TRACE("size " + std::to_string(size));
    CellBitmap bits(5, size);
    for (int32_t k = 5; k < 5 + size; ++k) bits.set(k);
    EXPECT_EQ(bits.runStart(5 + size - 1), 5);
    EXPECT_EQ(bits.runEnd(5), 5 + size - 1);
  }
}

}  // namespace
}  // namespace maze::testing
