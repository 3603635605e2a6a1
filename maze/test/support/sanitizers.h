// MAZE_UNDER_SANITIZER is defined in a build under AddressSanitizer or ThreadSanitizer, with GCC
// or clang: their runtimes start threads of their own and reserve address space, which limits on
// processes and memory do not leave them.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MAZE_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define MAZE_UNDER_SANITIZER 1
#endif
#endif
