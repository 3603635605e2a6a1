#include "maze/png_image.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <new>
#include <vector>

#include "maze/solver.h"

namespace maze {

namespace {

constexpr int64_t kLongestSide = 2000;

// Palette entries.
constexpr unsigned kWall = 0;
constexpr unsigned kOpen = 1;
constexpr unsigned kPath = 2;

// Where the encoder's bytes go, and what became of them.
struct Sink {
  std::FILE* out;
  int firstError = 0;
  bool outOfMemory = false;  // an allocation of libpng's failed
};

// libpng's memory, and zlib's through it.
png_voidp allocate(png_structp png, png_alloc_size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) static_cast<Sink*>(png_get_mem_ptr(png))->outOfMemory = true;
  return block;
}

void release(png_structp, png_voidp block) { std::free(block); }

void writeBytes(png_structp png, png_bytep bytes, png_size_t size) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink->firstError != 0) return;
  if (std::fwrite(bytes, 1, size, sink->out) != size) sink->firstError = errno != 0 ? errno : EIO;
}

void flushBytes(png_structp png) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink->firstError == 0 && std::fflush(sink->out) != 0) sink->firstError = errno;
}

// Packs one row of cells into a row of pixels, each cell scale pixels wide, at bitDepth bits a
// pixel, the leftmost pixel in the highest bits of the first byte.
void packRow(const int32_t* cells, int32_t cols, int32_t scale, unsigned bitDepth, bool showPath,
             png_bytep row) {
  const unsigned firstShift = 8 - bitDepth;
  unsigned shift = firstShift;
  unsigned byte = 0;
  for (int32_t c = 0; c < cols; ++c) {
    const unsigned value = cells[c] == 0                       ? kWall
                           : showPath && cells[c] == kPathCell ? kPath
                                                               : kOpen;
    for (int32_t k = 0; k < scale; ++k) {
      byte |= value << shift;
      if (shift == 0) {
        *row++ = static_cast<png_byte>(byte);
        byte = 0;
        shift = firstShift;
      } else {
        shift -= bitDepth;
      }
    }
  }
  if (shift != firstShift) *row = static_cast<png_byte>(byte);
}

}  // namespace

int32_t defaultScale(int32_t rows, int32_t cols) {
  const int64_t longer = std::max(rows, cols);
  return static_cast<int32_t>(std::clamp<int64_t>(kLongestSide / longer, 1, kMaxScale));
}

bool fitsPng(int32_t rows, int32_t cols, int32_t scale) {
  const int64_t width = int64_t{cols} * scale;
  const int64_t height = int64_t{rows} * scale;
  return width <= kMaxImageSide && height <= kMaxImageSide && width * height <= kMaxImagePixels;
}

int writePng(int32_t rows, int32_t cols, int32_t* const* rowViews, int32_t scale, bool showPath,
             std::FILE* out, std::atomic<uint64_t>* rowsWritten) {
  const auto width = static_cast<png_uint_32>(int64_t{cols} * scale);
  const auto height = static_cast<png_uint_32>(int64_t{rows} * scale);
  const int bitDepth = showPath ? 2 : 1;
  const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(bitDepth) + 7) / 8;
  std::vector<png_byte> row(rowBytes);
  Sink sink{out};

  // libpng's memory comes through allocate(), which notes a failure, so that it is thrown as
  // any other allocation of the program's is, once libpng has given up.
  png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr,
                                              &sink, allocate, release);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    throw std::bad_alloc();
  }
  // libpng reports its own failures by a jump back here; nothing below holds a resource that
  // the jump would leak but the two structures, freed on both ways out.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (sink.outOfMemory) throw std::bad_alloc();
    return sink.firstError != 0 ? sink.firstError : EIO;
  }
  png_set_write_fn(png, &sink, writeBytes, flushBytes);
  png_set_user_limits(png, static_cast<png_uint_32>(kMaxImageSide),
                      static_cast<png_uint_32>(kMaxImageSide));
  png_set_IHDR(png, info, width, height, bitDepth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  const png_color palette[] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}};
  png_set_PLTE(png, info, palette, showPath ? 3 : 2);
  // A maze's cells are all but random: for the first row of pixels of a cell row, filters and
  // harder compression gain a few percent at best, at more than twice the time. The rows that
  // repeat it are "Up" filtered: all zeros, which deflate packs about a thousand to one. libpng
  // keeps the row above only for a filter enabled before the first row, and picks None for the
  // first row by itself (Up of row 0 is no smaller); from then on each row names its filter.
  const bool repeatsRows = scale > 1;
  png_set_filter(png, PNG_FILTER_TYPE_BASE,
                 repeatsRows ? PNG_FILTER_NONE | PNG_FILTER_UP : PNG_FILTER_NONE);
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  for (int32_t r = 0; r < rows && sink.firstError == 0; ++r) {
    packRow(rowViews[r], cols, scale, static_cast<unsigned>(bitDepth), showPath, row.data());
    for (int32_t k = 0; k < scale; ++k) {
      if (repeatsRows && (r > 0 || k > 0))
        png_set_filter(png, PNG_FILTER_TYPE_BASE, k == 0 ? PNG_FILTER_NONE : PNG_FILTER_UP);
      png_write_row(png, row.data());
    }
    if (rowsWritten != nullptr) rowsWritten->fetch_add(1, std::memory_order_relaxed);
  }
  if (sink.firstError == 0) png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return sink.firstError;
}

}  // namespace maze
