#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "maze/blocks.h"
#include "maze/huge_pages.h"

namespace maze::testing {
namespace {

// The advice must never cost data: the program gives it before the generator writes, but a
// block that already holds values (as the benchmark's blocks do on later runs) keeps them, at
// any alignment and size.
TEST(AdviseHugePages, KeepsTheBlockAsItWas) {
  constexpr size_t kWords = size_t{3} << 20;  // 12 MiB: several whole huge pages in any placement
  std::vector<int32_t> block(kWords);
  std::iota(block.begin(), block.end(), 0);
  const struct {
    const char* name;
    size_t offset;  // in words
    size_t words;
  } cases[] = {
      {"whole block", 0, kWords},
      {"unaligned start and end", 3, kWords - 7},
      {"smaller than a huge page", 5, 1000},
      {"empty", 0, 0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    adviseHugePages(block.data() + row.offset, row.words * sizeof(int32_t));
    for (size_t k = 0; k < kWords; ++k) ASSERT_EQ(block[k], static_cast<int32_t>(k)) << k;
  }
  adviseHugePages(nullptr, 0);
}

// Mapping the pages must reach every 4 KiB page of the three blocks, wherever the blocks begin
// and end within a page or a huge page, and write nothing outside them (the sanitizers' builds
// see that).
TEST(MapPages, WritesIntoEveryPageOfTheThreeBlocks) {
  constexpr uintptr_t kPage = 4096;
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    int threads;
  } cases[] = {
      {"one cell", 1, 1, 1},
      {"smaller than a page", 1, 1000, 4},
      {"several huge pages, one thread", 700, 900, 1},
      {"several huge pages, four threads", 1100, 1100, 4},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const MazeBlocks blocks(row.rows, row.cols);
    ASSERT_TRUE(blocks.isAllocated());
    const auto cellCount = static_cast<size_t>(blocks.cellCount());
    for (int32_t* block : {blocks.parent(), blocks.cells(), blocks.rank()})
      std::fill(block, block + cellCount, -1);
    blocks.mapPages(row.threads);
    for (const int32_t* block : {blocks.parent(), blocks.cells(), blocks.rank()}) {
      // The block's first word in each page that it reaches holds the write.
      for (size_t k = 0; k < cellCount;) {
        ASSERT_EQ(block[k], 0) << "word " << k;
        const uintptr_t address = reinterpret_cast<uintptr_t>(block + k);
        k += (((address | (kPage - 1)) + 1) - address) / sizeof(int32_t);
      }
    }
  }
}

}  // namespace
}  // namespace maze::testing
