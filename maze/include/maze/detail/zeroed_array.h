// Arrays of zeros whose pages are first touched by the thread that writes them.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace maze::detail {

// A fixed array of count > 0 zeros from calloc, which writes no byte where the C library can
// tell that the room is zero already: room that it maps fresh from the system, as it does for a
// large block while its threshold for that has not risen (it rises to the size of a mapped block
// that is freed, so a later array of that size in the same process may come from reused room and
// be cleared as it is made). So an array made on one thread has its pages first touched by the
// thread that writes them, as it comes to each, not all on the one that made it. (A vector's
// elements would each be written as they are made, or, default-initialized, hold no value.)
template <class T>
requires std::is_integral_v<T>
class ZeroedArray {
 public:
  explicit ZeroedArray(size_t count) : elements_(static_cast<T*>(std::calloc(count, sizeof(T)))) {
    if (!elements_) throw std::bad_alloc();
  }

  T* data() { return elements_.get(); }
  const T* data() const { return elements_.get(); }
  T& operator[](size_t k) { return elements_[k]; }
  const T& operator[](size_t k) const { return elements_[k]; }

 private:
  struct Free {
    void operator()(T* elements) const { std::free(elements); }
  };
  std::unique_ptr<T[], Free> elements_;
};

}  // namespace maze::detail
