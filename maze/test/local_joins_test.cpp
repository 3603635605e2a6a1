// The local joins against joining the same openings one at a time: bands of a few rows (or
// cells, on a grid of one row or one column), on threads held up at random, a window at a time,
// and the end found where joining one at a time finds it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "join_openings.h"
#include "maze/detail/generator_core.h"
#include "maze/detail/local_joins.h"

namespace maze::testing {
namespace {

using detail::Forest;
using detail::LocalJoins;
using detail::Opening;

TEST(LocalJoins, EndAsJoiningOneAtATimeDoes) {
  std::mt19937 random(20261219);
  int ends = 0;
  for (int round = 0; round < 200; ++round) {
    // Grids of many rows, of one row and of one column, in turn; bands of three rows or more,
    // or on a grid of one row or one column of a few cells, which sets often reach across.
    const int shape = round % 4;  // 0 and 1: many rows; 2: one row; 3: one column
    const int bands = 2 + static_cast<int>(random() % 6);
    const auto width = static_cast<int32_t>(2 + random() % 12);
    const int32_t rowCells = shape < 2 ? width : 1;  // a row's worth of cells, as indices go
    // Drawn one at a time: two draws in one expression come in an order of the compiler's.
    const auto rowsABand = static_cast<int32_t>(3 + random() % 4);
    const auto bandSize = rowCells * rowsABand + static_cast<int32_t>(random() % 3);
    const int32_t cellCount = bands * bandSize - static_cast<int32_t>(random() % 3) * rowCells / 2;
    const int32_t rows = shape < 2 ? cellCount / width : shape == 2 ? 1 : cellCount;
    const int32_t cols = shape < 2 ? width : shape == 2 ? cellCount : 1;
    const size_t window = 1 + random() % 40;
    SCOPED_TRACE("round " + std::to_string(round) + ": " + std::to_string(rows) + " x " +
                 std::to_string(cols) + ", " + std::to_string(bands) + " bands of " +
                 std::to_string(bandSize) + ", windows of " + std::to_string(window));
    const std::vector<Opening> openings = openingsOfAGrid(rows, cols, random);

    // One at a time, with the end test after each join, up to the end.
    ForestBlocks one(rows * cols);
    Forest alone(cols, rows * cols, one.parent.data(), one.rank.data());
    alone.start(1);
    size_t end = 0;
    while (!alone.isJoined()) alone.join(openings[end++]);

    // Window by window: each band's openings on its thread, then the edge joins.
    ForestBlocks banded(rows * cols);
    Forest shared(cols, rows * cols, banded.parent.data(), banded.rank.data());
    shared.start(1);
    LocalJoins joins(shared, rows, rows * cols, bandSize, bands);
    std::optional<uint64_t> found;
    for (size_t first = 0; !found && first < openings.size(); first += window) {
      const size_t last = std::min(openings.size(), first + window);
      std::vector<std::thread> threads;
      for (int t = 0; t < bands; ++t) {
        threads.emplace_back([&, t, seed = random()] {
          std::mt19937 delays(seed);
          joins.beginWindow(t);
          for (size_t k = first; k < last; ++k) {
            if (openings[k].index / bandSize != t) continue;
            if (delays() % 8 == 0)
              std::this_thread::sleep_for(std::chrono::microseconds(delays() % 20));
            joins.join(t, openings[k], k);
          }
        });
      }
      for (std::thread& thread : threads) thread.join();
      found = joins.joinEdges();
    }
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found + 1, end) << "the end found after the same opening";
    ends += static_cast<int>(*found % window != window - 1);

    Forest after = joins.forest();
    after.finish(1);
    alone.finish(1);
    EXPECT_EQ(banded.parent, one.parent);
    EXPECT_EQ(banded.rank, one.rank);
    if (::testing::Test::HasFailure()) return;
  }
  EXPECT_GT(ends, 100) << "most ends must fall inside a window, with band joins after them";
}

}  // namespace
}  // namespace maze::testing
