// GlibcRandom: the values that the GNU C library's rand() gives after srand(seed), computed
// without a lock or a call per draw, with a look at the values ahead and a jump over any number
// of values in O(log k).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace maze {

class GlibcRandom {
 public:
  // How far peek sees ahead, and how many words are made at a time.
  static constexpr size_t kAhead = 32;

  // The seed is taken as srand takes it; 0 acts as 1.
  explicit GlibcRandom(uint32_t seed);

  // The next value, in 0 .. 2147483647.
  int32_t next() {
    if (index_ == kAhead) refill();
    return static_cast<int32_t>(words_[index_++] >> 1);
  }

  // The value that the next() after `ahead` more calls will give; ahead < kAhead.
  int32_t peek(size_t ahead) const { return static_cast<int32_t>(words_[index_ + ahead] >> 1); }

  // Passes over the next count values as if each had been drawn; cheapest for count <= kAhead.
  void discard(uint64_t count) {
    if (count > kAhead) return jump(count);
    index_ += count;
    if (index_ > kAhead) refill();
  }

 private:
  // The words r[i] follow r[i] = r[i-31] + r[i-3] (mod 2^32), whose characteristic polynomial
  // is x^31 - x^28 - 1; output k is r[k + 344] >> 1.
  static constexpr size_t kLag = 31;
  static constexpr size_t kShortLag = 3;
  using Polynomial = std::array<uint32_t, kLag>;  // coefficients of x^0 .. x^30

  static Polynomial powerOfX(uint64_t exponent);

  void jump(uint64_t count);

  // Moves the later half of words_ to the front and makes the kAhead words after it.
  void refill() {
    for (size_t j = 0; j < kAhead; ++j) words_[j] = words_[j + kAhead];
    extend();
    index_ -= kAhead;
  }

  // With words_[0 .. kAhead-1] set, makes words_[kAhead ..].
  void extend() { continueRecurrence(words_.data(), kAhead, words_.size()); }

  // words[j] = words[j-31] + words[j-3] for j in [from, to), from >= 31: three interleaved
  // runs, each word three after the last of its run, kept in registers, so that no word is read
  // back right after it is stored (and the compiler finds nothing to vectorize badly).
  static void continueRecurrence(uint32_t* words, size_t from, size_t to) {
    static_assert(kShortLag == 3, "the runs below are written for this");
    uint32_t a = words[from - 3];
    uint32_t b = words[from - 2];
    uint32_t c = words[from - 1];
    size_t j = from;
    for (; j + 3 <= to; j += 3) {
      a += words[j - kLag];
      words[j] = a;
      b += words[j + 1 - kLag];
      words[j + 1] = b;
      c += words[j + 2 - kLag];
      words[j + 2] = c;
    }
    if (j < to) words[j] = a + words[j - kLag];
    if (j + 1 < to) words[j + 1] = b + words[j + 1 - kLag];
  }

  // words_ holds 2 kAhead consecutive words of the sequence, and the next output is
  // words_[index_] with index_ <= kAhead between calls: so peek always finds kAhead values.
  std::array<uint32_t, 2 * kAhead> words_{};
  size_t index_ = 0;
  // Stuck openings all jump by the same count; its polynomial is kept for the next time.
  uint64_t cachedExponent_ = 0;
  Polynomial cachedPower_{};
};

}  // namespace maze
