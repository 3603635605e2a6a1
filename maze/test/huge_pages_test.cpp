#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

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

}  // namespace
}  // namespace maze::testing
