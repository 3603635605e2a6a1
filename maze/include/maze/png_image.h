// The maze as a PNG image.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace maze {

inline constexpr int32_t kMaxScale = 64;

// The pixels a cell when none is asked for: the image's longer side about 1000 to 2000 pixels
// where the grid allows (at most kMaxScale), one pixel a cell on larger grids.
int32_t defaultScale(int32_t rows, int32_t cols);

// Whether an image of rows x cols cells at scale fits the format: at most 2^31 - 1 pixels a side.
bool fitsPng(int32_t rows, int32_t cols, int32_t scale);

// Writes the grid seen through its row views as a palette PNG of cols x scale by rows x scale
// pixels: cell (r, c) is the square whose top-left pixel is at x = c scale, y = r scale; walls
// black, open cells white and, with showPath, cells holding kPathCell (maze/solver.h) red. One
// bit a pixel without the path, two with it. Written a row of pixels at a time: no image is held
// in memory. Gives 0, or the errno of what failed. written, if given, counts the bytes handed to
// out.
int writePng(int32_t rows, int32_t cols, int32_t* const* rowViews, int32_t scale, bool showPath,
             std::FILE* out, std::atomic<uint64_t>* written = nullptr);

}  // namespace maze
