// The maze as a PNG image.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace maze {

inline constexpr int32_t kMaxScale = 64;

// The largest image written: libpng refuses by default to read an image wider or taller than a
// million pixels, and a viewer unpacks the pixels to 4 bytes each, 1 GiB at 2^28 of them; at one
// pixel a cell every grid whose sides are within the first limit is within the second.
inline constexpr int64_t kMaxImageSide = 1'000'000;
inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

// The pixels a cell when none is asked for: the image's longer side about 1000 to 2000 pixels
// where the grid allows (at most kMaxScale), one pixel a cell on larger grids.
int32_t defaultScale(int32_t rows, int32_t cols);

// Whether an image of rows x cols cells at scale is within kMaxImageSide and kMaxImagePixels.
bool fitsPng(int32_t rows, int32_t cols, int32_t scale);

// Writes the grid seen through its row views as a palette PNG of cols x scale by rows x scale
// pixels: cell (r, c) is the square whose top-left pixel is at x = c scale, y = r scale; walls
// black, open cells white and, with showPath, cells holding kPathCell (maze/solver.h) red. One
// bit a pixel without the path, two with it. Written a row of pixels at a time: no image is held
// in memory; the scale - 1 rows that repeat a cell row's first are filtered "Up" (all zeros), so
// that they cost next to nothing. Gives 0, or the errno of the write that failed; memory that
// cannot be had, its own or the encoder's, is thrown as std::bad_alloc. rowsWritten, if given,
// counts the rows of cells handed to the encoder.
int writePng(int32_t rows, int32_t cols, int32_t* const* rowViews, int32_t scale, bool showPath,
             std::FILE* out, std::atomic<uint64_t>* rowsWritten = nullptr);

}  // namespace maze
