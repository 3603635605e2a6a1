#include "maze/printout.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "clones.h"
#include "maze/solver.h"

namespace maze {

namespace {

// The bytes "c|" as a 16-bit word in memory order.
constexpr uint16_t pairOf(char cell) {
  const auto first = static_cast<uint16_t>(static_cast<unsigned char>(cell));
  const auto second = static_cast<uint16_t>('|');
  return std::endian::native == std::endian::little ? static_cast<uint16_t>(first | second << 8)
                                                    : static_cast<uint16_t>(first << 8 | second);
}

constexpr uint16_t kWallPair = pairOf('*');
constexpr uint16_t kOpenPair = pairOf(' ');
constexpr uint16_t kPathPair = pairOf('.');

// Writes "c|" for each of count cells: a cell and the wall after it as one 16-bit pair, so that
// the loop vectorizes.
MAZE_WITH_AVX2_CLONE void writeCells(const int32_t* cells, int32_t count, char* out) {
  for (int32_t k = 0; k < count; ++k) {
    const uint16_t pair = cells[k] == 0 ? kWallPair : kOpenPair;
    std::memcpy(out + 2 * k, &pair, sizeof pair);
  }
}

// The same, with the cells of the path as '.'.
MAZE_WITH_AVX2_CLONE void writeCellsWithPath(const int32_t* cells, int32_t count, char* out) {
  for (int32_t k = 0; k < count; ++k) {
    const uint16_t open = cells[k] == kPathCell ? kPathPair : kOpenPair;
    const uint16_t pair = cells[k] == 0 ? kWallPair : open;
    std::memcpy(out + 2 * k, &pair, sizeof pair);
  }
}

// The first cell from first to last that is (or, with onPath false, is not) kPathCell.
const int32_t* nextSwitch(const int32_t* first, const int32_t* last, bool onPath) {
  return std::find_if(first, last,
                      [onPath](int32_t cell) { return (cell == kPathCell) != onPath; });
}

// The bytes of a wall and of an open cell in the unicode picture: "██" and two spaces.
constexpr std::string_view kUnicodeWall = "\u2588\u2588";
constexpr std::string_view kUnicodeOpen = "  ";
constexpr std::string_view kUnicodePath = "\u00b7\u00b7";

// Gathers the picture in a fixed buffer and hands it to the stream a full buffer at a time.
class LineWriter {
 public:
  LineWriter(std::FILE* out, std::atomic<uint64_t>* written, bool showPath, bool colorPath = false)
      : out_(out), written_(written), showPath_(showPath), colorPath_(showPath && colorPath) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() { flush(); }

  void put(char ch) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = ch;
  }

  void put(std::string_view text) {
    if (used_ + text.size() > buffer_.size()) flush();
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }

  void border(int32_t cols) {
    put('+');
    for (size_t pairsLeft = static_cast<size_t>(std::max(cols, 0)); pairsLeft > 0;) {
      if (used_ + 2 > buffer_.size()) flush();
      const size_t pairs = std::min({pairsLeft, kPatternPairs, (buffer_.size() - used_) / 2});
      std::memcpy(buffer_.data() + used_, kBorderPairs.data(), 2 * pairs);
      used_ += 2 * pairs;
      pairsLeft -= pairs;
    }
    put('\n');
  }

  void row(const int32_t* cells, int32_t cols) {
    put('|');
    if (!colorPath_) {
      textCells(cells, cols, showPath_ ? writeCellsWithPath : writeCells);
    } else {
      // Runs of path cells apart from the rest, each wrapped in the colour from its first '.' to
      // its last.
      for (const int32_t *at = cells, *end = cells + cols; at != end;) {
        const int32_t* run = nextSwitch(at, end, false);
        textCells(at, static_cast<int32_t>(run - at), writeCells);
        if (run == end) break;
        at = nextSwitch(run, end, true);
        put(kPathColor);
        for (const int32_t* k = run; k != at; ++k) {
          put('.');
          if (k + 1 == at) put(kColorOff);
          put('|');
        }
      }
    }
    put('\n');
  }

  void unicodeRow(const int32_t* cells, int32_t cols) {
    for (const int32_t *at = cells, *end = cells + cols; at != end;) {
      const int32_t* run = showPath_ ? nextSwitch(at, end, false) : end;
      for (; at != run; ++at) put(*at == 0 ? kUnicodeWall : kUnicodeOpen);
      if (run == end) break;
      at = nextSwitch(run, end, true);
      if (colorPath_) put(kPathColor);
      for (const int32_t* k = run; k != at; ++k) put(kUnicodePath);
      if (colorPath_) put(kColorOff);
    }
    put('\n');
  }

  static constexpr size_t kPatternPairs = 2048;

  static constexpr std::array<char, 2 * kPatternPairs> kBorderPairs = [] {
    std::array<char, 2 * kPatternPairs> pattern{};
    for (size_t k = 0; k < pattern.size(); k += 2) {
      pattern[k] = '-';
      pattern[k + 1] = '+';
    }
    return pattern;
  }();

  // The errno of the first write that failed, or 0.
  int firstError() {
    flush();
    return firstError_;
  }

 private:
  void flush() {
    if (used_ > 0 && std::fwrite(buffer_.data(), 1, used_, out_) != used_ && firstError_ == 0)
      firstError_ = errno != 0 ? errno : EIO;
    if (written_ != nullptr) written_->fetch_add(used_, std::memory_order_relaxed);
    used_ = 0;
  }

  std::FILE* out_;
  std::array<char, 1 << 16> buffer_;
  size_t used_ = 0;
  int firstError_ = 0;
  // "c|" for each of count cells, count * 2 bytes through writer.
  void textCells(const int32_t* cells, int32_t count,
                 void (*writer)(const int32_t*, int32_t, char*)) {
    for (int32_t c = 0; c < count;) {
      if (used_ + 2 > buffer_.size()) flush();
      const auto chunk = static_cast<int32_t>(
          std::min(static_cast<size_t>(count - c), (buffer_.size() - used_) / 2));
      writer(cells + c, chunk, buffer_.data() + used_);
      used_ += 2 * static_cast<size_t>(chunk);
      c += chunk;
    }
  }

  std::atomic<uint64_t>* written_;
  bool showPath_;
  bool colorPath_;
};

}  // namespace

int printMaze(int32_t rows, int32_t cols, int32_t* const* rowViews, std::FILE* out,
              std::atomic<uint64_t>* written, bool showPath, bool colorPath) {
  LineWriter writer(out, written, showPath, colorPath);
  writer.put('\n');
  writer.border(cols);
  for (int32_t r = 0; r < rows; ++r) {
    writer.row(rowViews[r], cols);
    writer.border(cols);
  }
  return writer.firstError();
}

int printUnicode(int32_t rows, int32_t cols, int32_t* const* rowViews, std::FILE* out,
                 std::atomic<uint64_t>* written, bool showPath, bool colorPath) {
  LineWriter writer(out, written, showPath, colorPath);
  for (int32_t r = 0; r < rows; ++r) writer.unicodeRow(rowViews[r], cols);
  return writer.firstError();
}

}  // namespace maze
