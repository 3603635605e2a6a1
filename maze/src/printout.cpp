#include "maze/printout.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace maze {

namespace {

// Gathers the picture in a fixed buffer and hands it to the stream a full buffer at a time.
class LineWriter {
 public:
  explicit LineWriter(std::FILE* out) : out_(out) {}
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  ~LineWriter() { flush(); }

  void put(char ch) {
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = ch;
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
    for (int32_t c = 0; c < cols;) {
      if (used_ + 2 > buffer_.size()) flush();
      const int32_t end = c + static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(cols - c),
                                                                    (buffer_.size() - used_) / 2));
      char* at = buffer_.data() + used_;
      for (; c < end; ++c, at += 2) {
        at[0] = cells[c] == 0 ? '*' : ' ';
        at[1] = '|';
      }
      used_ = static_cast<size_t>(at - buffer_.data());
    }
    put('\n');
  }

 private:
  static constexpr size_t kPatternPairs = 2048;
  static constexpr std::array<char, 2 * kPatternPairs> kBorderPairs = [] {
    std::array<char, 2 * kPatternPairs> pattern{};
    for (size_t k = 0; k < pattern.size(); k += 2) {
      pattern[k] = '-';
      pattern[k + 1] = '+';
    }
    return pattern;
  }();

  void flush() {
    if (used_ > 0) std::fwrite(buffer_.data(), 1, used_, out_);
    used_ = 0;
  }

  std::FILE* out_;
  std::array<char, 1 << 16> buffer_;
  size_t used_ = 0;
};

}  // namespace

void printMaze(int32_t rows, int32_t cols, int32_t* const* rowViews, std::FILE* out) {
  LineWriter writer(out);
  writer.put('\n');
  writer.border(cols);
  for (int32_t r = 0; r < rows; ++r) {
    writer.row(rowViews[r], cols);
    writer.border(cols);
  }
}

}  // namespace maze
