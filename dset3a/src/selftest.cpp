/*
 * Builds two forests over the same eight elements from different joins, then prints them and
 * whether they hold the same sets, before and after one more join in the second. Each build makes
 * every element a singleton first, because the new arrays start uninitialised.
 */
#include <dset3a.h>

#include <cstdio>
#include <initializer_list>
#include <new>

namespace dset3a {

namespace {

constexpr int32_t kElements = 8;

struct Join {
  int32_t a;
  int32_t b;
};

void build(int32_t* parent, int32_t* rank, std::initializer_list<Join> joins) {
  for (int32_t i = 0; i < kElements; ++i) makeset3(i, kElements, parent, rank);
  for (const Join& join : joins) union3(join.a, join.b, kElements, parent, rank);
}

void verdict(int32_t* first, int32_t* second) {
  std::puts(equalset(kElements, first, kElements, second) != 0 ? "The same disjoint set!"
                                                               : "Different disjoint sets!");
}

}  // namespace

void unittest() {
  // All four arrays are taken before anything is written, so a failed allocation leaves no
  // half-written report behind.
  int32_t* parentA = new (std::nothrow) int32_t[kElements];
  int32_t* rankA = new (std::nothrow) int32_t[kElements];
  int32_t* parentB = new (std::nothrow) int32_t[kElements];
  int32_t* rankB = new (std::nothrow) int32_t[kElements];

  if (parentA && rankA && parentB && rankB) {
    // Both lists give the sets {0}, {1, 2, 7} and {3, 4, 5, 6}, here under roots 2 and 5, in the
    // second forest under 7 and 4.
    build(parentA, rankA, {{1, 2}, {2, 7}, {4, 5}, {4, 6}, {3, 5}});
    printset(kElements, parentA, rankA);
    build(parentB, rankB, {{1, 7}, {7, 2}, {5, 4}, {5, 6}, {3, 4}});
    printset(kElements, parentB, rankB);
    std::putchar('\n');
    verdict(parentA, parentB);
    printset(kElements, parentA, rankA);
    union3(0, 1, kElements, parentB, rankB);
    printset(kElements, parentB, rankB);
    std::putchar('\n');
    verdict(parentA, parentB);
    std::putchar('\n');
    verdict(parentB, parentA);
  } else {
    std::fputs("dset3a: unittest: out of memory\n", stderr);
  }

  // delete[] accepts null, so this also releases whatever a partly failed allocation left.
  delete[] parentA;
  delete[] rankA;
  delete[] parentB;
  delete[] rankB;
}

}  // namespace dset3a
