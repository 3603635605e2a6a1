// The band joins of a grid of one row against joining the same openings one at a time, with the
// bands' threads held up at random so that their joins interleave in ever other ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "maze/detail/band_joins.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/neighbourhood.h"

namespace maze::testing {
namespace {

using detail::BandJoins;
using detail::Forest;
using detail::Opening;

// The open cells before any opening: the first and the last.
struct OpenEnds {
  int32_t cellCount;
  bool isOpen(int32_t k) const { return k == 0 || k == cellCount - 1; }
};

// Every cell between the first and the last opened once, in a random order, each with the
// neighbours open when it opens.
std::vector<Opening> openingsOfARow(int32_t cellCount, std::mt19937& random) {
  std::vector<int32_t> order(static_cast<size_t>(cellCount - 2));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), random);
  std::vector<char> open(static_cast<size_t>(cellCount), 0);
  open.front() = open.back() = 1;
  std::vector<Opening> openings;
  for (const int32_t cell : order) {
    const auto at = static_cast<size_t>(cell);
    const uint32_t around =
        (open[at - 1] != 0 ? detail::kLeft : 0u) | (open[at + 1] != 0 ? detail::kRight : 0u);
    openings.push_back({cell, static_cast<uint8_t>(around), false, false});
    open[at] = 1;
  }
  return openings;
}

struct Blocks {
  explicit Blocks(int32_t cellCount)
      : parent(static_cast<size_t>(cellCount)), rank(static_cast<size_t>(cellCount)) {}
  std::vector<int32_t> parent;
  std::vector<int32_t> rank;
};

TEST(BandJoins, EndAsJoiningOneAtATimeDoes) {
  std::mt19937 random(20261219);
  for (int round = 0; round < 300; ++round) {
    // Bands of a few cells, so that runs reach across them and through bands wholly open.
    const int bands = 2 + static_cast<int>(random() % 9);
    const auto bandSize = static_cast<int32_t>(3 + random() % 10);
    const int32_t cellCount = bands * bandSize - static_cast<int32_t>(random() % 3);
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(bands) + " bands of " +
                 std::to_string(bandSize) + ", " + std::to_string(cellCount) + " cells");
    const std::vector<Opening> openings = openingsOfARow(cellCount, random);
    // All but the last few, as the deciders join all but the last windows.
    const size_t joinedCount = openings.size() - std::min<size_t>(openings.size(), random() % 4);

    Blocks one(cellCount);
    Forest alone(cellCount, cellCount, one.parent.data(), one.rank.data());
    alone.start(1);
    (void)alone.isJoined();
    for (size_t k = 0; k < joinedCount; ++k) {
      alone.join(openings[k]);
      (void)alone.isJoined();
    }

    Blocks banded(cellCount);
    Forest shared(cellCount, cellCount, banded.parent.data(), banded.rank.data());
    shared.start(1);
    BandJoins joins(shared, cellCount, bandSize, bands);
    std::vector<std::thread> threads;
    for (int t = 0; t < bands; ++t) {
      threads.emplace_back([&, t, seed = random()] {
        std::mt19937 delays(seed);
        joins.start(t, OpenEnds{cellCount});
        for (size_t k = 0; k < joinedCount; ++k) {
          if (openings[k].index / bandSize != t) continue;
          if (delays() % 8 == 0)
            std::this_thread::sleep_for(std::chrono::microseconds(delays() % 50));
          joins.join(t, openings[k], k);
        }
        joins.reached(t, joinedCount);
      });
    }
    for (std::thread& thread : threads) thread.join();

    // The rest joined on one forest, as the joiner goes on from the bands' forest.
    Forest after = joins.forest();
    Forest& before = alone;
    for (size_t k = joinedCount; k < openings.size(); ++k) {
      after.join(openings[k]);
      before.join(openings[k]);
      EXPECT_EQ(after.isJoined(), before.isJoined()) << "after opening " << k;
    }
    after.finish(1);
    before.finish(1);
    EXPECT_EQ(banded.parent, one.parent);
    EXPECT_EQ(banded.rank, one.rank);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace maze::testing
