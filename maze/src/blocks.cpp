#include "maze/blocks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "maze/detail/shares.h"
#include "maze/huge_pages.h"

namespace maze {

MazeBlocks::MazeBlocks(int32_t rows, int32_t cols) : rows_(rows), cols_(cols) {
  const auto cellCount = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  rowViews_.reset(new (std::nothrow) int32_t*[static_cast<size_t>(rows)]);
  if (rowViews_) parent_.reset(new (std::nothrow) int32_t[cellCount]);
  if (parent_) cells_.reset(new (std::nothrow) int32_t[cellCount]);
  if (cells_) rank_.reset(new (std::nothrow) int32_t[cellCount]);
  if (!rank_) {
    cells_.reset();
    parent_.reset();
    rowViews_.reset();
    return;
  }
  for (int32_t* block : {parent_.get(), cells_.get(), rank_.get()})
    adviseHugePages(block, cellCount * sizeof(int32_t));
  for (int32_t r = 0; r < rows; ++r)
    rowViews_[static_cast<size_t>(r)] =
        cells_.get() + static_cast<size_t>(r) * static_cast<size_t>(cols);
}

void MazeBlocks::mapPages(int threads) const {
  // A share is the part of one block that lies within one huge page of the address space: a huge
  // page's first write clears all of it, so no two threads fault in the same one. (Where two
  // blocks meet within one, their parts lie outside the whole huge pages that were advised, and
  // small pages back them.) The shares of all three blocks are claimed from one count: the
  // smallest pieces, which keep the threads evenly busy to the end.
  constexpr uintptr_t kPage = 4096;
  struct Share {
    int32_t* first;
    int32_t* end;
  };
  std::vector<Share> shares;
  const auto cellCount = static_cast<size_t>(rows_) * static_cast<size_t>(cols_);
  for (int32_t* block : {parent_.get(), cells_.get(), rank_.get()}) {
    for (size_t first = 0; first < cellCount;) {
      const uintptr_t address = reinterpret_cast<uintptr_t>(block + first);
      const size_t toNextPage =
          (((address | (kHugePageBytes - 1)) + 1) - address) / sizeof(int32_t);
      const size_t end = first + std::min(cellCount - first, toNextPage);
      shares.push_back({block + first, block + end});
      first = end;
    }
  }
  detail::forEachShare(threads, shares.size(), [&shares](size_t s) {
    // A word in each 4 KiB page of the share: its first, then the first of each page after.
    int32_t* const first = shares[s].first;
    const auto words = static_cast<size_t>(shares[s].end - first);
    const uintptr_t address = reinterpret_cast<uintptr_t>(first);
    first[0] = 0;
    for (size_t k = (((address | (kPage - 1)) + 1) - address) / sizeof(int32_t); k < words;
         k += kPage / sizeof(int32_t))
      first[k] = 0;
  });
}

}  // namespace maze
