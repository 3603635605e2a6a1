// Remainders and quotients by a divisor fixed for the whole run, by multiplication.
#pragma once

#include <cstdint>

namespace maze::detail {

__extension__ using Wide = unsigned __int128;

// a mod d and a / d for 32-bit a and a fixed d >= 1 (Lemire, Kaser, Kurz): inverse_ is
// ceil(2^64 / d), so the low 64 bits of inverse_ * a hold the fraction a / d, and that fraction
// times d is the remainder.
class FixedDivisor {
 public:
  explicit FixedDivisor(uint32_t divisor) : divisor_(divisor), inverse_(UINT64_MAX / divisor + 1) {}

  uint32_t remainder(uint32_t a) const {
    return static_cast<uint32_t>((static_cast<Wide>(inverse_ * a) * divisor_) >> 64);
  }
  uint32_t divisor() const { return static_cast<uint32_t>(divisor_); }
  uint32_t quotient(uint32_t a) const {
    // For d = 1 the inverse 2^64 does not fit in 64 bits.
    return divisor_ == 1 ? a : static_cast<uint32_t>((static_cast<Wide>(inverse_) * a) >> 64);
  }

 private:
  uint64_t divisor_;
  uint64_t inverse_;
};

}  // namespace maze::detail
