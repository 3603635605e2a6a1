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
  // How far peek sees ahead.
  static constexpr size_t kAhead = 32;

  // The seed is taken as srand takes it; 0 acts as 1.
  explicit GlibcRandom(uint32_t seed);

  // The next value, in 0 .. 2147483647.
  int32_t next() {
    uint32_t& slot = words_[position_ & kMask];
    const uint32_t value = slot;
    slot = words_[(position_ + 1) & kMask] + words_[(position_ + kAhead - kShortLag) & kMask];
    ++position_;
    return static_cast<int32_t>(value >> 1);
  }

  // The value that the next() after `ahead` more calls will give; ahead < kAhead.
  int32_t peek(size_t ahead) const {
    return static_cast<int32_t>(words_[(position_ + ahead) & kMask] >> 1);
  }

  // Passes over the next count values as if each had been drawn.
  void discard(uint64_t count);

 private:
  // The words r[i] follow r[i] = r[i-31] + r[i-3] (mod 2^32), whose characteristic polynomial
  // is x^31 - x^28 - 1; output k is r[k + 344] >> 1.
  static constexpr size_t kLag = 31;
  static constexpr size_t kShortLag = 3;
  static constexpr size_t kMask = kAhead - 1;
  using Polynomial = std::array<uint32_t, kLag>;  // coefficients of x^0 .. x^30

  static Polynomial powerOfX(uint64_t exponent);

  // words_ holds r[p] .. r[p+31] for p = position_, r[i] in slot i mod 32: the next output and
  // the 31 after it. Making r[p+32] = r[p+1] + r[p+29] reuses the slot of r[p].
  std::array<uint32_t, kAhead> words_{};
  uint64_t position_ = 0;
  // Stuck openings all jump by the same count; its polynomial is kept for the next time.
  uint64_t cachedExponent_ = 0;
  Polynomial cachedPower_{};
};

}  // namespace maze
