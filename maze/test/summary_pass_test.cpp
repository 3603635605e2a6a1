// The summary test of a run of draws at once against testing them one at a time: the same
// remainders and the same values passed, for divisors of every size and the values that a
// multiplier's error would show first.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "maze/detail/fixed_divisor.h"
#include "maze/detail/packed_grid.h"
#include "maze/detail/summary_pass.h"

namespace maze::testing {
namespace {

using detail::FixedDivisor;
using detail::FlagView;
using detail::SummaryPass;

constexpr uint32_t kLargestValue = 2147483647;  // 2^31 - 1, the source's largest

// The values next to multiples of d (q d - 1, q d, q d + 1 for q at both ends and between),
// 0 and the largest value, and values at random; kRun at a time.
std::vector<uint32_t> valuesFor(uint32_t d, std::mt19937& random) {
  std::vector<uint32_t> values = {0, 1, kLargestValue, kLargestValue - 1};
  const uint64_t lastQuotient = kLargestValue / d;
  for (const uint64_t q :
       {uint64_t{1}, uint64_t{2}, lastQuotient / 2, lastQuotient - 1, lastQuotient}) {
    for (const int64_t step : {-1, 0, 1}) {
      const int64_t v = static_cast<int64_t>(q * d) + step;
      if (v >= 0 && v <= kLargestValue) values.push_back(static_cast<uint32_t>(v));
    }
  }
  std::uniform_int_distribution<uint32_t> anyValue(0, kLargestValue);
  while (values.size() % SummaryPass::kRun != 0 || values.size() < 8 * SummaryPass::kRun)
    values.push_back(anyValue(random));
  return values;
}

TEST(SummaryPass, AsTestingOneAtATime) {
  std::mt19937 random(20261220);
  std::vector<uint32_t> divisors = {1,
                                    2,
                                    3,
                                    5,
                                    7,
                                    64,
                                    127,
                                    128,
                                    129,
                                    1000,
                                    65535,
                                    65536,
                                    65537,
                                    214748362,
                                    214748363,
                                    (1u << 30) - 1,
                                    1u << 30,
                                    (1u << 30) + 1,
                                    kLargestValue - 1,
                                    kLargestValue};
  std::uniform_int_distribution<uint32_t> anyDivisor(1, kLargestValue);
  for (int k = 0; k < 40; ++k) divisors.push_back(anyDivisor(random));
  for (const uint32_t d : divisors) {
    SCOPED_TRACE("divisor " + std::to_string(d));
    // A summary over the d remainders: a word per 4096, its bits at random, some words full or
    // empty.
    std::vector<uint32_t> summary((d >> (detail::kGroupShift + 5)) + 1);
    for (uint32_t& word : summary) {
      const uint32_t kind = random() % 4;
      word = kind == 0 ? 0 : kind == 1 ? ~uint32_t{0} : static_cast<uint32_t>(random());
    }
    const FlagView flags(nullptr, summary.data());
    const SummaryPass pass{FixedDivisor(d)};
    SCOPED_TRACE(pass.wide() ? "eight at a time" : "one at a time: this CPU has no AVX2");
    const FixedDivisor range(d);
    const std::vector<uint32_t> values = valuesFor(d, random);
    for (size_t first = 0; first < values.size(); first += SummaryPass::kRun) {
      std::array<uint32_t, SummaryPass::kRun> remainders{};
      std::array<uint32_t, SummaryPass::kRun> expected{};
      const uint32_t mask = pass.passing(values.data() + first, flags, remainders.data());
      const uint32_t expectedMask =
          pass.passingOneByOne(values.data() + first, flags, expected.data());
      for (size_t k = 0; k < SummaryPass::kRun; ++k) {
        ASSERT_EQ(expected[k], range.remainder(values[first + k])) << values[first + k];
        ASSERT_EQ(remainders[k], expected[k]) << values[first + k];
      }
      ASSERT_EQ(mask, expectedMask);
    }
  }
}

}  // namespace
}  // namespace maze::testing
