/*
 * Compares GlibcRandom with two references: the C library's own rand() seeded with the same
 * number, and a second GlibcRandom stepped one value at a time. The first comparison is compiled
 * only where __GLIBC__ is defined, as other C libraries give other sequences. The rest need no C
 * library, since equal seeds must give equal streams however a position is reached: by next(), by
 * discard() or by a copy.
 */
#include "maze/glibc_random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace maze {
namespace {

#ifdef __GLIBC__
TEST(GlibcRandom, GivesWhatTheCLibraryGivesForEverySeed) {
  // The fixed seeds include both sides of 2^31, where a signed reading of the seed changes sign.
  // The clock adds one that differs between runs, and the trace names it.
  std::vector<uint32_t> seeds = {0,           1,
                                 2,           12345,
                                 2147483647u, 2147483648u,
                                 4294967295u, 4294967294u,
                                 3000000000u, static_cast<uint32_t>(std::time(nullptr))};
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) seeds.push_back(static_cast<uint32_t>(random()));
  for (const uint32_t seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GlibcRandom ours(seed);
    std::srand(seed);
    for (int k = 0; k < 2000; ++k) {
      const int32_t expected = std::rand();
      const int32_t got = ours.next();
      if (got != expected) {
        ADD_FAILURE() << "output " << k << ": " << got << " instead of " << expected;
        // Leaves only this seed's loop, so each bad seed reports its first wrong output and the
        // others still run.
        break;
      }
    }
  }
}

TEST(GlibcRandom, StaysExactOverLongRuns) {
  for (const uint32_t seed : {7u, 2147483648u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    GlibcRandom ours(seed);
    std::srand(seed);
    int mismatches = 0;
    // Counting gives one failure at most instead of millions. The operands may be evaluated in
    // either order, as the two generators share no state.
    for (int k = 0; k < 20'000'000; ++k) mismatches += ours.next() != std::rand();
    EXPECT_EQ(mismatches, 0);
  }
}
#endif

TEST(GlibcRandom, DiscardMatchesStepping) {
  const uint64_t counts[] = {
      0, 1, 2, 30, 31, 32, 33, 63, 64, 65, 255, 256, 257, 1000, 65535, 4'000'000 - 1, 39'999'999};
  for (const uint32_t seed : {1u, 7u, 4294967295u}) {
    for (const uint64_t count : counts) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", skip " + std::to_string(count));
      GlibcRandom jumped(seed);
      GlibcRandom stepped(seed);
      stepped.next();  // the jump starts off the ring's first position too
      jumped.next();
      jumped.discard(count);
      for (uint64_t k = 0; k < count; ++k) stepped.next();
      for (int k = 0; k < 100; ++k) ASSERT_EQ(jumped.next(), stepped.next()) << "after " << k;
    }
  }
}

TEST(GlibcRandom, PeekShowsTheValuesAheadAlsoAfterAJump) {
  // Only discard() moves this generator, so the skips add up: the peeks are made at positions 0,
  // 5, 32, 332 and 78109.
  GlibcRandom random(11);
  // 0 + 5 + 27 leaves the next value last in its block of words.
  for (const uint64_t skip : {0u, 5u, 27u, 300u, 77777u}) {
    SCOPED_TRACE("after skipping " + std::to_string(skip));
    random.discard(skip);
    GlibcRandom copy = random;
    for (size_t ahead = 0; ahead < GlibcRandom::kAhead; ++ahead)
      EXPECT_EQ(random.peek(ahead), copy.next()) << "ahead " << ahead;
  }
}

TEST(GlibcRandom, LongJumpsComposeFromShorterOnes) {
  // Stepping 2^41 + 5 values would take too long, so two routes to the same position are compared
  // instead.
  const uint64_t half = uint64_t{1} << 40;
  GlibcRandom once(3);
  GlibcRandom twice(3);
  once.discard(2 * half + 5);
  twice.discard(half);
  twice.discard(half + 5);
  for (int k = 0; k < 100; ++k) ASSERT_EQ(once.next(), twice.next()) << "after " << k;
}

TEST(GlibcRandom, RepeatedJumpsOfOneLengthStayExact) {
  GlibcRandom jumped(42);
  GlibcRandom stepped(42);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    jumped.discard(9999);
    for (int k = 0; k < 9999; ++k) stepped.next();
    // Round r takes r + 1 values after its jump, so later jumps of the same length start at
    // shifting positions: 0, 10000, 20001 and so on.
    for (int k = 0; k < 1 + round; ++k) ASSERT_EQ(jumped.next(), stepped.next());
  }
}

}  // namespace
}  // namespace maze
