// The library's one maze: generate, solve and the pictures, over the program's own parts.
#include "maze/maze.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "library_parts.h"
#include "maze/output_file.h"
#include "maze/png_image.h"
#include "maze/printout.h"
#include "maze/solver.h"
#include "maze/svg_image.h"

namespace maze {

namespace detail {

void checkSize(int32_t rows, int32_t cols) {
  if (rows < 1 || cols < 1 || rows > kMaxCells / cols)
    throw std::invalid_argument("maze: invalid size: " + std::to_string(rows) + " x " +
                                std::to_string(cols) + " (each at least 1, at most " +
                                std::to_string(kMaxCells) + " cells)");
}

int threadsFor(int threads) {
  if (threads < 0)
    throw std::invalid_argument("maze: invalid number of threads: " + std::to_string(threads) +
                                " (0 for one a CPU)");
  const int cpus = availableCpus();
  return threads == 0 ? cpus : std::min(threads, cpus);
}

void generateInto(const MazeBlocks& blocks, uint32_t seed, int threads, uint8_t* out) {
  GlibcRandom draws(seed);
  generateMaze(blocks.rows(), blocks.cols(), blocks.rowViews(), blocks.cells(), blocks.parent(),
               blocks.rank(), draws, nullptr, threads);
  const int32_t* cells = blocks.cells();
  const auto cellCount = static_cast<size_t>(blocks.cellCount());
  for (size_t k = 0; k < cellCount; ++k) out[k] = static_cast<uint8_t>(cells[k]);
}

}  // namespace detail

namespace {

static_assert(kMaxScale == 64 && kMaxImageSide == 1'000'000 && kMaxImagePixels == 1 << 28 &&
                  kMaxSvgCells == 4'000'000 && kMaxSvgSide == 32767,
              "the limits that <maze/maze.h> tells");

size_t cellCountOf(const Maze& maze) {
  return static_cast<size_t>(maze.rows()) * static_cast<size_t>(maze.cols());
}

// The grid as the program keeps it, a signed 32-bit value a cell, with the cells of path marked
// kPathCell, and its row views.
class ProgramGrid {
 public:
  ProgramGrid(const Maze& maze, const Path& path)
      : cells_(maze.cells().begin(), maze.cells().end()),
        rowViews_(static_cast<size_t>(maze.rows())) {
    for (const Cell& cell : path) {
      if (cell.row < 0 || cell.row >= maze.rows() || cell.col < 0 || cell.col >= maze.cols() ||
          !maze.isOpen(cell.row, cell.col))
        throw std::invalid_argument("maze: the path's cell (" + std::to_string(cell.row) + ", " +
                                    std::to_string(cell.col) + ") is not an open cell of the grid");
      cells_[static_cast<size_t>(cell.row) * static_cast<size_t>(maze.cols()) +
             static_cast<size_t>(cell.col)] = kPathCell;
    }
    for (size_t r = 0; r < rowViews_.size(); ++r)
      rowViews_[r] = cells_.data() + r * static_cast<size_t>(maze.cols());
  }

  int32_t* const* rowViews() const { return rowViews_.data(); }

 private:
  std::vector<int32_t> cells_;
  std::vector<int32_t*> rowViews_;
};

void throwIfFailed(int cause, const std::string& what) {
  if (cause == ENOMEM) throw std::bad_alloc();
  if (cause != 0) throw std::system_error(cause, std::generic_category(), what);
}

// A stream whose bytes go to the end of a string or, with none, are only counted: the pictures
// are written by the program's own writers, through a stream. Unbuffered, since the writers
// gather their bytes themselves and the string is a buffer of its own.
class StringStream {
 public:
  explicit StringStream(std::string* text) : text_(text) {
    stream_ = fopencookie(this, "w", {nullptr, &StringStream::write, nullptr, nullptr});
    if (stream_ == nullptr) throwIfFailed(errno != 0 ? errno : ENOMEM, "maze: a picture's stream");
    std::setvbuf(stream_, nullptr, _IONBF, 0);
  }
  StringStream(const StringStream&) = delete;
  StringStream& operator=(const StringStream&) = delete;
  ~StringStream() { std::fclose(stream_); }

  std::FILE* get() const { return stream_; }
  uint64_t bytes() const { return bytes_; }

 private:
  // Called by the stream with what is written: never throws through it, and gives 0 with errno
  // set when the string cannot grow, so that the writer reports ENOMEM.
  static ssize_t write(void* cookie, const char* data, size_t size) {
    auto* self = static_cast<StringStream*>(cookie);
    if (self->text_ != nullptr) {
      try {
        self->text_->append(data, size);
      } catch (...) {
        errno = ENOMEM;
        return 0;
      }
    }
    self->bytes_ += size;
    return static_cast<ssize_t>(size);
  }

  std::string* text_;
  uint64_t bytes_ = 0;
  std::FILE* stream_;
};

// What write(stream), one of the program's writers, which gives 0 or the errno of its first
// failed write, writes, as a string; reserved, where the size is known beforehand, is allocated
// at once.
template <class Write>
std::string written(const char* what, Write write, uint64_t reserved = 0) {
  std::string text;
  text.reserve(reserved);
  {
    const StringStream out(&text);
    throwIfFailed(write(out.get()), what);
  }
  return text;
}

// The bytes that write(stream) writes, counted by running it once without keeping them.
template <class Write>
uint64_t bytesOf(const char* what, Write write) {
  const StringStream counter(nullptr);
  throwIfFailed(write(counter.get()), what);
  return counter.bytes();
}

// The scale for the caller's: 0 is the program's default for the grid.
int32_t scaleFor(const Maze& maze, int32_t scale) {
  if (scale == 0) scale = defaultScale(maze.rows(), maze.cols());
  if (scale < 1 || scale > kMaxScale)
    throw std::invalid_argument("maze: invalid scale: " + std::to_string(scale) + " (1 to " +
                                std::to_string(kMaxScale) + ", or 0)");
  return scale;
}

// The scale of a PNG image, refused as the program refuses it when the image is too large.
int32_t pngScaleFor(const Maze& maze, int32_t scale) {
  scale = scaleFor(maze, scale);
  if (!fitsPng(maze.rows(), maze.cols(), scale))
    throw std::invalid_argument(
        "maze: image too large: " + std::to_string(int64_t{maze.cols()} * scale) + " x " +
        std::to_string(int64_t{maze.rows()} * scale) + " pixels (at most " +
        std::to_string(kMaxImageSide) + " a side, " + std::to_string(kMaxImagePixels) + " in all)");
  return scale;
}

// The scale of an SVG document, refused as the program refuses it when the grid is too large.
int32_t svgScaleFor(const Maze& maze, int32_t scale) {
  scale = scaleFor(maze, scale);
  if (!fitsSvg(maze.rows(), maze.cols(), scale))
    throw std::invalid_argument(
        "maze: too large for SVG: " + std::to_string(maze.rows()) + " x " +
        std::to_string(maze.cols()) + " cells at scale " + std::to_string(scale) + " (at most " +
        std::to_string(kMaxSvgCells) + " cells and " + std::to_string(kMaxSvgSide) +
        " units a side); PNG has no such limit");
  return scale;
}

}  // namespace

Maze::Maze(int32_t rows, int32_t cols, std::vector<uint8_t> cells, uint32_t seed)
    : rows_(rows), cols_(cols), seed_(seed), cells_(std::move(cells)) {
  detail::checkSize(rows, cols);
  if (cells_.size() != cellCountOf(*this))
    throw std::invalid_argument("maze: " + std::to_string(cells_.size()) + " cells for a grid of " +
                                std::to_string(rows) + " x " + std::to_string(cols));
  for (uint8_t& cell : cells_) cell = cell != 0 ? 1 : 0;
}

bool Maze::isOpen(int32_t row, int32_t col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_)
    throw std::out_of_range("maze: no cell (" + std::to_string(row) + ", " + std::to_string(col) +
                            ") in a grid of " + std::to_string(rows_) + " x " +
                            std::to_string(cols_));
  return cells_[static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col)] !=
         0;
}

Maze generate(int32_t rows, int32_t cols, uint32_t seed, int threads) {
  detail::checkSize(rows, cols);
  const bool large = int64_t{rows} * cols > detail::kCachedCells;
  // As the program does: by default no more threads than other work leaves CPUs free, and the
  // pages of a large grid mapped on all of them at once.
  const int threadCount = threads == 0 && large ? fittingThreads() : detail::threadsFor(threads);
  const MazeBlocks blocks(rows, cols);
  if (!blocks.isAllocated()) throw std::bad_alloc();
  if (large) blocks.mapPages(threadCount);
  std::vector<uint8_t> cells(static_cast<size_t>(blocks.cellCount()));
  detail::generateInto(blocks, seed, threadCount, cells.data());
  return Maze(rows, cols, std::move(cells), seed);
}

Path solve(const Maze& maze) {
  const size_t cellCount = cellCountOf(maze);
  std::vector<int32_t> cells(maze.cells().begin(), maze.cells().end());
  std::vector<int32_t> queue(cellCount);
  std::vector<int32_t> previous(cellCount);
  const int64_t length =
      solveMaze(maze.rows(), maze.cols(), cells.data(), queue.data(), previous.data());
  // The marked cells from the first on: a shortest path has no two cells side by side but
  // those that follow each other, so each one's marked neighbours are the one before and the
  // one after.
  Path path;
  path.reserve(static_cast<size_t>(length));
  const int32_t rows = maze.rows();
  const int32_t cols = maze.cols();
  const auto marked = [&](int32_t row, int32_t col) {
    return row >= 0 && row < rows && col >= 0 && col < cols &&
           cells[static_cast<size_t>(row) * static_cast<size_t>(cols) + static_cast<size_t>(col)] ==
               kPathCell;
  };
  Cell before{-1, -1};
  for (Cell at{0, 0}; length > 0;) {
    path.push_back(at);
    if (static_cast<int64_t>(path.size()) == length) break;
    for (const Cell next : {Cell{at.row - 1, at.col}, Cell{at.row + 1, at.col},
                            Cell{at.row, at.col - 1}, Cell{at.row, at.col + 1}}) {
      if (marked(next.row, next.col) && next != before) {
        before = at;
        at = next;
        break;
      }
    }
  }
  return path;
}

std::string toText(const Maze& maze, const Path& path, bool color) {
  const ProgramGrid grid(maze, path);
  return written(
      "maze: toText",
      [&](std::FILE* out) {
        return printMaze(maze.rows(), maze.cols(), grid.rowViews(), out, nullptr, !path.empty(),
                         color);
      },
      pictureBytes(maze.rows(), maze.cols()));
}

std::string toUnicode(const Maze& maze, const Path& path, bool color) {
  const ProgramGrid grid(maze, path);
  const auto print = [&](std::FILE* out) {
    return printUnicode(maze.rows(), maze.cols(), grid.rowViews(), out, nullptr, !path.empty(),
                        color);
  };
  // Up to 6 bytes a cell, and more with the colour: counted, so that a large picture is not
  // copied as it grows.
  return written("maze: toUnicode", print, bytesOf("maze: toUnicode", print));
}

std::string toPng(const Maze& maze, const Path& path, int32_t scale) {
  const int32_t pixels = pngScaleFor(maze, scale);
  const ProgramGrid grid(maze, path);
  return written("maze: toPng", [&](std::FILE* out) {
    return writePng(maze.rows(), maze.cols(), grid.rowViews(), pixels, !path.empty(), out);
  });
}

std::string toSvg(const Maze& maze, const Path& path, int32_t scale) {
  const int32_t units = svgScaleFor(maze, scale);
  const ProgramGrid grid(maze, path);
  return written("maze: toSvg", [&](std::FILE* out) {
    return writeSvg(maze.rows(), maze.cols(), grid.rowViews(), units, !path.empty(), out);
  });
}

void writePng(const Maze& maze, const std::string& fileName, const Path& path, int32_t scale) {
  const int32_t pixels = pngScaleFor(maze, scale);
  const ProgramGrid grid(maze, path);
  const std::string what = "maze: cannot write '" + fileName + "'";
  OutputFile file;
  if (const int cause = file.open(fileName); cause != 0)
    throw std::system_error(cause, std::generic_category(), what);
  const int writeCause =
      writePng(maze.rows(), maze.cols(), grid.rowViews(), pixels, !path.empty(), file.stream());
  if (const int cause = file.commit(writeCause); cause != 0)
    throw std::system_error(cause, std::generic_category(), what);
}

}  // namespace maze
