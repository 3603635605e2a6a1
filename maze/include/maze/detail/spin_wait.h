// Waiting on another thread of the generator.
#pragma once

#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace maze::detail {

// A short pause in a loop that waits on another thread.
inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#endif
}

// Waits for ready() to hold: spins a while, then gives the core away between looks, so that
// threads sharing one core still go on.
template <class Ready>
void waitUntil(Ready&& ready) {
  for (int spins = 0; !ready(); ++spins) {
    if (spins < 2048) {
      spinPause();
    } else {
      std::this_thread::yield();
    }
  }
}

}  // namespace maze::detail
