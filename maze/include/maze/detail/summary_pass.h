// The summary test of a run of draws at once: each value's remainder, and which of them the
// grid's summary passes.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "maze/detail/fixed_divisor.h"
#include "maze/detail/packed_grid.h"

#if defined(__x86_64__) && !defined(__SANITIZE_THREAD__)
#if defined(__has_feature)
#if !__has_feature(thread_sanitizer)
#define MAZE_SUMMARY_PASS_AVX2 1
#endif
#else
#define MAZE_SUMMARY_PASS_AVX2 1
#endif
#endif

#ifdef MAZE_SUMMARY_PASS_AVX2
#include <immintrin.h>
#endif

namespace maze::detail {

// A sparse segment's values mostly name a cell of a group with no flag set (the summary's bit
// clear), and each is dropped after its remainder and one summary bit. Eight at a time, with
// AVX2 where the CPU has it: the remainder v mod d by a 32-bit multiplier (v < 2^31; m =
// ceil(2^s / d), s = 31 + ceil(log2 d), so that floor(v m / 2^s) = floor(v / d) for every such v,
// Granlund and Montgomery), the summary words gathered. Elsewhere, one at a time, by
// FixedDivisor and FlagView, which give the same.
//
// The gather reads each summary word whole, as FlagView's relaxed load does, while the taker
// may clear bits of it; a ThreadSanitizer build, which sees only the loads that it can
// instrument, takes the plain loop.
class SummaryPass {
 public:
  static constexpr size_t kRun = 32;

  explicit SummaryPass(const FixedDivisor& range) : range_(range) {
    const uint32_t divisor = range_.divisor();
    // ceil(log2 d)
    shift_ = 31 + static_cast<int>(std::bit_width(divisor - 1));
    multiplier_ = static_cast<uint32_t>(((Wide{1} << shift_) + divisor - 1) / divisor);
#ifdef MAZE_SUMMARY_PASS_AVX2
    static const bool hasAvx2 = __builtin_cpu_supports("avx2") != 0;
    wide_ = hasAvx2;
#endif
  }

  // For kRun values (each below 2^31): their remainders into `remainders`, and the mask of
  // those whose summary bit `flags` shows set (bit k for value k).
  uint32_t passing(const uint32_t* values, const FlagView& flags, uint32_t* remainders) const {
#ifdef MAZE_SUMMARY_PASS_AVX2
    if (wide_) return passingWide(values, flags.summary(), remainders);
#endif
    return passingOneByOne(values, flags, remainders);
  }

  // The same, one value at a time (the plain form; the tests compare the two).
  uint32_t passingOneByOne(const uint32_t* values, const FlagView& flags,
                           uint32_t* remainders) const {
    uint32_t mask = 0;
    for (size_t k = 0; k < kRun; ++k) {
      const uint32_t r = range_.remainder(values[k]);
      remainders[k] = r;
      mask |= static_cast<uint32_t>(flags.mayBeAcceptableAt(r)) << k;
    }
    return mask;
  }

  // Whether passing() takes the eight-at-a-time form.
  bool wide() const { return wide_; }

 private:
#ifdef MAZE_SUMMARY_PASS_AVX2
  __attribute__((target("avx2"))) uint32_t passingWide(const uint32_t* values,
                                                       const uint32_t* summary,
                                                       uint32_t* remainders) const {
    const __m256i multiplier = _mm256_set1_epi32(static_cast<int>(multiplier_));
    const __m256i divisor = _mm256_set1_epi32(static_cast<int>(range_.divisor()));
    const __m128i shift = _mm_cvtsi32_si128(shift_);
    const __m256i low5 = _mm256_set1_epi32(31);
    uint32_t mask = 0;
    for (size_t k = 0; k < kRun; k += 8) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + k));
      // floor(v m / 2^s): the even lanes' 64-bit products, then the odd lanes', each shifted
      // into its lane's low word.
      const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(v, multiplier), shift);
      const __m256i odd =
          _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(v, 32), multiplier), shift);
      const __m256i quotient = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
      const __m256i r = _mm256_sub_epi32(v, _mm256_mullo_epi32(quotient, divisor));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(remainders + k), r);
      const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int*>(summary),
                                                   _mm256_srli_epi32(r, kGroupShift + 5), 4);
      // The group's bit moved to the top, where movemask reads it.
      const __m256i bit = _mm256_and_si256(_mm256_srli_epi32(r, kGroupShift), low5);
      const __m256i atTop = _mm256_sllv_epi32(words, _mm256_sub_epi32(low5, bit));
      mask |= static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(atTop))) << k;
    }
    return mask;
  }
#endif

  FixedDivisor range_;
  uint32_t multiplier_ = 0;
  int shift_ = 0;
  bool wide_ = false;
};

}  // namespace maze::detail
