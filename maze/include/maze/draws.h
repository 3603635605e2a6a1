// Sources of the generator's random draws.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace maze {

// A source hands out one non-negative value per draw, and can pass over draws unseen.
template <class Source>
concept DrawSource = requires(Source source, uint64_t count) {
  { source.next() } -> std::same_as<int32_t>;
  source.discard(count);
};

// A source that can also tell the values ahead, peek(ahead) for ahead < Source::kAhead being
// what the next() after `ahead` more calls will give, and whose copy is a snapshot: it goes on
// with the same values, apart from the original. The generator looks at values before it draws
// them, draws ahead of where it may end, and assigns back a snapshot.
template <class Source>
concept PeekingSource = DrawSource<Source> && std::copyable<Source> &&
    requires(const Source& source, size_t ahead) {
  { source.peek(ahead) } -> std::same_as<int32_t>;
  requires Source::kAhead >= 1;
};

// The C library's generator: seeded once with std::srand, one std::rand per draw.
class StdRandDraws {
 public:
  explicit StdRandDraws(unsigned seed) { std::srand(seed); }
  int32_t next() { return static_cast<int32_t>(std::rand()); }
  void discard(uint64_t count) {
    for (; count > 0; --count) std::rand();
  }
};

}  // namespace maze
