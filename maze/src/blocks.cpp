#include "maze/blocks.h"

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
  constexpr size_t kPageWords = 4096 / sizeof(int32_t);
  // Whole huge pages to each thread, so that no two threads fault in the same one.
  constexpr size_t kShareWords = (size_t{2} << 20) / sizeof(int32_t);
  const auto cellCount = static_cast<size_t>(rows_) * static_cast<size_t>(cols_);
  detail::forEachRange(threads, 0, cellCount, kShareWords, [this](size_t first, size_t end) {
    for (int32_t* block : {parent_.get(), cells_.get(), rank_.get()})
      for (size_t k = first; k < end; k += kPageWords) block[k] = 0;
  });
}

}  // namespace maze
