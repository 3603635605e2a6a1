#include "maze/glibc_random.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "clones.h"

namespace maze {

namespace {

// Output k is the word r[k + 344]: the words before it are seeding and warm-up.
constexpr uint64_t kFirstOutput = 344;
// Below this, stepping is cheaper than raising x to a power.
constexpr uint64_t kStepLimit = 256;

// jumped[j] = sum over m of coefficients[m] * base[m + j], j < 32: the whole cost of a jump once
// the power of x is known. Both are padded by one zero term, so that the terms go in pairs and
// every one of them is vectorized. Built for AVX2 as well, chosen at load time where the
// processor has it.
constexpr size_t kTerms = 32;
constexpr size_t kWords = 32;
// Eight words side by side; each clone lowers them to what its processor has.
using Lanes = uint32_t __attribute__((vector_size(32)));
constexpr size_t kLanes = sizeof(Lanes) / sizeof(uint32_t);

MAZE_WITH_AVX2_CLONE void combine(const uint32_t* coefficients, const uint32_t* base,
                                  uint32_t* jumped) {
  static_assert(kWords == 4 * kLanes, "four sums of lanes");
  // Four named sums, so that they stay in registers.
  Lanes sum0 = {};
  Lanes sum1 = {};
  Lanes sum2 = {};
  Lanes sum3 = {};
  for (size_t m = 0; m < kTerms; ++m) {
    const Lanes coefficient = Lanes{} + coefficients[m];
    Lanes words0;
    Lanes words1;
    Lanes words2;
    Lanes words3;
    std::memcpy(&words0, base + m, sizeof words0);
    std::memcpy(&words1, base + m + kLanes, sizeof words1);
    std::memcpy(&words2, base + m + 2 * kLanes, sizeof words2);
    std::memcpy(&words3, base + m + 3 * kLanes, sizeof words3);
    sum0 += coefficient * words0;
    sum1 += coefficient * words1;
    sum2 += coefficient * words2;
    sum3 += coefficient * words3;
  }
  std::memcpy(jumped, &sum0, sizeof sum0);
  std::memcpy(jumped + kLanes, &sum1, sizeof sum1);
  std::memcpy(jumped + 2 * kLanes, &sum2, sizeof sum2);
  std::memcpy(jumped + 3 * kLanes, &sum3, sizeof sum3);
}

}  // namespace

GlibcRandom::GlibcRandom(uint32_t seed) {
  // r[0] is the seed as a signed 32-bit integer, then r[i] = 16807 r[i-1] mod (2^31 - 1) by
  // Schrage's method in signed 32-bit arithmetic, as the C library computes it; r[31..33] are
  // copies of r[0..2], and the recurrence holds from r[34] on.
  std::array<uint32_t, kFirstOutput + kAhead> r{};
  int32_t word = static_cast<int32_t>(seed == 0 ? 1 : seed);
  r[0] = static_cast<uint32_t>(word);
  for (size_t i = 1; i < kLag; ++i) {
    const int32_t hi = word / 127773;
    const int32_t lo = word % 127773;
    word = 16807 * lo - 2836 * hi;
    if (word < 0) word += 2147483647;
    r[i] = static_cast<uint32_t>(word);
  }
  for (size_t i = kLag; i < kLag + kShortLag; ++i) r[i] = r[i - kLag];
  continueRecurrence(r.data(), kLag + kShortLag, r.size());
  for (size_t j = 0; j < kAhead; ++j) words_[j] = r[kFirstOutput + j];
  extend();
}

GlibcRandom::Polynomial GlibcRandom::powerOfX(uint64_t exponent) {
  const auto multiply = [](const Polynomial& a, const Polynomial& b) {
    std::array<uint32_t, 2 * kLag - 1> product{};
    for (size_t i = 0; i < kLag; ++i)
      for (size_t j = 0; j < kLag; ++j) product[i + j] += a[i] * b[j];
    // x^d = x^(d-3) + x^(d-31) for d >= 31, from x^31 = x^28 + 1.
    for (size_t d = 2 * kLag - 2; d >= kLag; --d) {
      product[d - kShortLag] += product[d];
      product[d - kLag] += product[d];
    }
    Polynomial reduced;
    for (size_t i = 0; i < kLag; ++i) reduced[i] = product[i];
    return reduced;
  };
  Polynomial result{};
  result[0] = 1;
  Polynomial square{};
  square[1] = 1;
  for (; exponent > 0; exponent >>= 1) {
    if (exponent & 1) result = multiply(result, square);
    square = multiply(square, square);
  }
  return result;
}

void GlibcRandom::jump(uint64_t count) {
  if (count < kStepLimit) {
    for (; count > kAhead; count -= kAhead) discard(kAhead);
    return discard(count);
  }
  // The 31 words after the next output, r[t] .. r[t+30] with t = p + 1, and 31 more made from
  // them, give r[t] .. r[t+61]. With x^e = sum a[m] x^m, every word satisfies r[t + e + j] =
  // sum a[m] r[t + m + j]; e = count - 1 lands j = 0 on r[p + count], the new next output.
  const uint64_t exponent = count - 1;
  if (exponent != cachedExponent_) {
    cachedPower_ = powerOfX(exponent);
    cachedExponent_ = exponent;
  }
  static_assert(kLag + 1 == kTerms && kAhead == kWords, "combine() is written for these sizes");
  // Set word by word rather than zeroed first: for arrays this short, the zeroing (a string
  // store) took as long as the rest of the jump.
  std::array<uint32_t, kTerms> coefficients;
  std::copy(cachedPower_.begin(), cachedPower_.end(), coefficients.begin());
  coefficients[kLag] = 0;
  std::array<uint32_t, kTerms + kWords - 1> base;
  for (size_t j = 0; j < kLag; ++j) base[j] = words_[index_ + 1 + j];
  continueRecurrence(base.data(), kLag, kLag + kAhead - 1);
  base[kLag + kAhead - 1] = 0;
  combine(coefficients.data(), base.data(), words_.data());
  extend();
  index_ = 0;
}

}  // namespace maze
