// The four blocks of a run: row views, parent array, cell grid, rank array.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace maze {

// Owns the four blocks of one maze. They are allocated in the order row views, parent array,
// cell grid, rank array, without throwing, and released in the reverse order. The three large
// blocks get the advice to use huge pages before anything is written into them; they are not
// cleared. Row view r points at cell (r, 0) of the cell grid for as long as the blocks live.
class MazeBlocks {
 public:
  // Needs rows >= 1, cols >= 1 and rows x cols within 32 bits. When a block cannot be allocated
  // none is held, and isAllocated() says so.
  MazeBlocks(int32_t rows, int32_t cols);

  bool isAllocated() const { return rank_ != nullptr; }

  // Has the system back every page of the three large blocks now, on up to `threads` threads at
  // once: a page's first write costs a fault and a cleared page, and on one thread the largest
  // grids spend seconds in them. Writes a zero word into each 4 KiB page; the blocks' contents
  // are not to be relied on before or after. Needs isAllocated().
  void mapPages(int threads) const;

  int32_t rows() const { return rows_; }
  int32_t cols() const { return cols_; }
  int32_t cellCount() const { return rows_ * cols_; }
  int32_t** rowViews() const { return rowViews_.get(); }
  int32_t* parent() const { return parent_.get(); }
  int32_t* cells() const { return cells_.get(); }
  int32_t* rank() const { return rank_.get(); }

 private:
  int32_t rows_;
  int32_t cols_;
  // In the order of allocation, so that they are released in the reverse order.
  std::unique_ptr<int32_t*[]> rowViews_;
  std::unique_ptr<int32_t[]> parent_;
  std::unique_ptr<int32_t[]> cells_;
  std::unique_ptr<int32_t[]> rank_;
};

}  // namespace maze
