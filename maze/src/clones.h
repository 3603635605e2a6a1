// MAZE_WITH_AVX2_CLONE: builds a function twice, for AVX2 and for the baseline, the one to run
// picked when the program loads. That needs the GNU loader's indirect functions: x86-64 with
// glibc; elsewhere the function is built once.
#pragma once

#include <cstdlib>  // brings in __GLIBC__ where there is one

#if defined(__x86_64__) && defined(__GLIBC__)
#define MAZE_WITH_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define MAZE_WITH_AVX2_CLONE
#endif
