// The maze as an SVG document.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace maze {

// The largest grid written as SVG, in cells, and the longest side, in user units. Past a few
// million cells the document runs to tens of megabytes that viewers take many seconds to draw;
// past 32767 units a side, cairo (which rsvg-convert and many viewers draw with) has no surface
// to draw on. PNG has neither limit.
inline constexpr int64_t kMaxSvgCells = 4'000'000;
inline constexpr int64_t kMaxSvgSide = 32767;

// Whether rows x cols cells at scale units a cell are within the limits above.
bool fitsSvg(int32_t rows, int32_t cols, int32_t scale);

// Writes the grid seen through its row views as an SVG 1.1 document of cols x scale by
// rows x scale user units: cell (r, c) is the square whose top-left corner is at x = c scale,
// y = r scale; open cells white (the background), walls black and, with showPath, cells holding
// kPathCell (maze/solver.h) red. A row's walls are one path element of rectangles, one a run
// of walls, and so are its path cells: the document grows with the runs, not the cells. Gives
// 0, or the errno of the first write that failed. written, if given, counts the bytes handed
// to out.
int writeSvg(int32_t rows, int32_t cols, int32_t* const* rowViews, int32_t scale, bool showPath,
             std::FILE* out, std::atomic<uint64_t>* written = nullptr);

}  // namespace maze
