#include "maze/svg_image.h"

#include <cerrno>
#include <string>

#include "maze/solver.h"

namespace maze {

namespace {

// Hands text to out unless a write failed before; keeps the first failure's errno.
class Sink {
 public:
  Sink(std::FILE* out, std::atomic<uint64_t>* written) : out_(out), written_(written) {}

  void write(const std::string& text) {
    if (firstError_ != 0 || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size()) {
      firstError_ = errno != 0 ? errno : EIO;
      return;
    }
    if (written_ != nullptr) written_->fetch_add(text.size(), std::memory_order_relaxed);
  }

  int firstError() const { return firstError_; }

 private:
  std::FILE* out_;
  std::atomic<uint64_t>* written_;
  int firstError_ = 0;
};

// One row's runs of the cells that drawn picks, as a path element of rectangles in cell units;
// empty when the row has none. Each rectangle is a subpath of its own, "h w v 1 h -w z", after
// which the current point is back at its top-left corner, so the next one moves from there.
template <class Drawn>
std::string rowPath(const int32_t* cells, int32_t cols, int32_t row, Drawn drawn) {
  std::string path;
  int32_t corner = -1;  // the column of the last rectangle's top-left corner
  for (int32_t c = 0; c < cols;) {
    if (!drawn(cells[c])) {
      ++c;
      continue;
    }
    const int32_t first = c;
    while (c < cols && drawn(cells[c])) ++c;
    const std::string width = std::to_string(c - first);
    if (corner < 0) {
      path += "<path d=\"M";
      path += std::to_string(first);
      path += ' ';
      path += std::to_string(row);
    } else {
      path += 'm';
      path += std::to_string(first - corner);
      path += " 0";
    }
    path += 'h';
    path += width;
    path += "v1h-";
    path += width;
    path += 'z';
    corner = first;
  }
  if (corner >= 0) path += "\"/>\n";
  return path;
}

}  // namespace

bool fitsSvg(int32_t rows, int32_t cols, int32_t scale) {
  return int64_t{rows} * cols <= kMaxSvgCells && int64_t{rows} * scale <= kMaxSvgSide &&
         int64_t{cols} * scale <= kMaxSvgSide;
}

int writeSvg(int32_t rows, int32_t cols, int32_t* const* rowViews, int32_t scale, bool showPath,
             std::FILE* out, std::atomic<uint64_t>* written) {
  Sink sink(out, written);
  const std::string width = std::to_string(int64_t{cols} * scale);
  const std::string height = std::to_string(int64_t{rows} * scale);
  // The cells are drawn in cell units, scaled to the document's units by their group.
  const std::string cellScale =
      scale == 1 ? "" : " transform=\"scale(" + std::to_string(scale) + ")\"";
  sink.write(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
      width + "\" height=\"" + height + "\" viewBox=\"0 0 " + width + ' ' + height +
      "\" shape-rendering=\"crispEdges\">\n<rect width=\"" + width + "\" height=\"" + height +
      "\" fill=\"#fff\"/>\n<g fill=\"#000\"" + cellScale + ">\n");
  for (int32_t r = 0; r < rows && sink.firstError() == 0; ++r)
    sink.write(rowPath(rowViews[r], cols, r, [](int32_t cell) { return cell == 0; }));
  sink.write("</g>\n");
  if (showPath) {
    sink.write("<g fill=\"#f00\"" + cellScale + ">\n");
    for (int32_t r = 0; r < rows && sink.firstError() == 0; ++r)
      sink.write(rowPath(rowViews[r], cols, r, [](int32_t cell) { return cell == kPathCell; }));
    sink.write("</g>\n");
  }
  sink.write("</svg>\n");
  return sink.firstError();
}

}  // namespace maze
