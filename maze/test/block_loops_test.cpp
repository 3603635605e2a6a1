// The whole-block loops against plain loops, on ranges that begin and end anywhere (the vector
// loops' heads and tails), with guard entries around each range that must stay as they were. The
// loops run as built for this machine's CPU: with AVX2, where it has it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "maze/detail/block_loops.h"

namespace maze::testing {
namespace {

constexpr int32_t kGuard = 0x5a5a5a5a;
constexpr int32_t kRounds = 300;

TEST(BlockLoops, FinishEntriesGivesEachRootItsIndexAndRank) {
  std::mt19937 random(20261221);
  for (int32_t round = 0; round < kRounds; ++round) {
    const auto size = static_cast<int32_t>(random() % 300);
    const auto first = static_cast<int32_t>(random() % 40);
    const int32_t end = first + size;
    SCOPED_TRACE("entries " + std::to_string(first) + " .. " + std::to_string(end));
    // Roots (~rank, below 0) as common as the walls are, and parents anywhere.
    std::vector<int32_t> parent(static_cast<size_t>(end + 40), kGuard);
    std::vector<int32_t> rank(parent.size(), kGuard);
    for (int32_t k = first; k < end; ++k) {
      parent[static_cast<size_t>(k)] = random() % 10 < 4 ? ~static_cast<int32_t>(random() % 20)
                                                         : static_cast<int32_t>(random() % 1000);
      rank[static_cast<size_t>(k)] = static_cast<int32_t>(random() % 20);
    }
    std::vector<int32_t> modelParent = parent;
    std::vector<int32_t> modelRank = rank;
    for (int32_t k = first; k < end; ++k) {
      const int32_t entry = modelParent[static_cast<size_t>(k)];
      if (entry < 0) {
        modelParent[static_cast<size_t>(k)] = k;
        modelRank[static_cast<size_t>(k)] = ~entry;
      }
    }
    detail::finishEntries(parent.data(), rank.data(), first, end);
    EXPECT_EQ(parent, modelParent);
    EXPECT_EQ(rank, modelRank);
  }
}

TEST(BlockLoops, UnpackStatesGivesEachCellItsBit) {
  std::mt19937 random(20261222);
  for (int32_t round = 0; round < kRounds; ++round) {
    const auto first = 32 * static_cast<int32_t>(random() % 4);
    const int32_t end = first + static_cast<int32_t>(random() % 300);
    SCOPED_TRACE("cells " + std::to_string(first) + " .. " + std::to_string(end));
    std::vector<uint32_t> states(static_cast<size_t>(end / 32 + 1));
    for (uint32_t& word : states) word = static_cast<uint32_t>(random());
    std::vector<int32_t> cells(static_cast<size_t>(end + 40), kGuard);
    std::vector<int32_t> model = cells;
    for (int32_t k = first; k < end; ++k)
      model[static_cast<size_t>(k)] =
          static_cast<int32_t>((states[static_cast<size_t>(k / 32)] >> (k % 32)) & 1);
    detail::unpackStates(states.data(), cells.data(), first, end);
    EXPECT_EQ(cells, model);
  }
}

TEST(BlockLoops, UnpackStatesInPlaceFromTheLastWordDown) {
  // The cells over the words of states themselves, as the end of a run unpacks them: the words
  // at the start of the cells' own block, a word at a time from the last one down.
  std::mt19937 random(20261223);
  for (const int32_t cellCount : {1, 31, 32, 33, 1000, 1025, 4096}) {
    SCOPED_TRACE(std::to_string(cellCount) + " cells");
    const int32_t words = (cellCount + 31) / 32;
    std::vector<int32_t> block(static_cast<size_t>(cellCount + 8), kGuard);
    std::vector<uint32_t> states(static_cast<size_t>(words));
    for (uint32_t& word : states) word = static_cast<uint32_t>(random());
    std::memcpy(block.data(), states.data(), states.size() * sizeof(uint32_t));
    std::vector<int32_t> model = block;
    for (int32_t k = 0; k < cellCount; ++k)
      model[static_cast<size_t>(k)] =
          static_cast<int32_t>((states[static_cast<size_t>(k / 32)] >> (k % 32)) & 1);
    const auto* words0 = reinterpret_cast<const uint32_t*>(block.data());
    for (int32_t m = words - 1; m >= 0; --m)
      detail::unpackStates(words0, block.data(), 32 * m, std::min(cellCount, 32 * m + 32));
    EXPECT_EQ(block, model);
  }
}

}  // namespace
}  // namespace maze::testing
