// MAZE_WITH_AVX2_CLONE: builds a function twice, for AVX2 and for the baseline, the one to run
// picked when the program loads. That needs the GNU loader's indirect functions: x86-64 with
// glibc; elsewhere the function is built once. So it is under ThreadSanitizer, whose
// instrumented picker would run before the sanitizer's runtime is up.
#pragma once

#include <cstdlib>  // brings in __GLIBC__ where there is one

#if defined(__SANITIZE_THREAD__)
#define MAZE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define MAZE_THREAD_SANITIZER 1
#endif
#endif

#if defined(__x86_64__) && defined(__GLIBC__) && !defined(MAZE_THREAD_SANITIZER)
#define MAZE_WITH_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#else
#define MAZE_WITH_AVX2_CLONE
#endif
