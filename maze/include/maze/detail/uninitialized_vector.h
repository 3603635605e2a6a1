// Vectors and arrays whose room is first written by the thread that fills it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace maze::detail {

// std::allocator, but the elements that a vector adds without a value (its constructor of a size,
// resize) are default-initialized: for the plain structs kept in them, left as they lie. So a
// vector of room made on one thread and filled on another has its pages first touched, each a
// page fault, by the thread that fills it, not all on the one that made it (but for what the
// allocator itself writes: a small vector from the heap shares pages with its neighbours'
// headers).
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };
  DefaultInitAllocator() = default;
  template <class U>
  DefaultInitAllocator(const DefaultInitAllocator<U>& other) noexcept : std::allocator<T>(other) {}

  template <class U>
  void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) noexcept(std::is_nothrow_constructible_v<U, Args...>) {
    std::allocator_traits<std::allocator<T>>::construct(static_cast<std::allocator<T>&>(*this), at,
                                                        std::forward<Args>(args)...);
  }
};

template <class T>
requires std::is_trivially_default_constructible_v<T>
using UninitializedVector = std::vector<T, DefaultInitAllocator<T>>;

// A fixed array of zeros from calloc, which writes no byte where the C library can tell that the
// room is zero already (room it maps fresh from the system, as it does for large blocks): so an
// array made on one thread has its pages first touched by the thread that writes them, as it
// comes to each, not all on the one that made it. (The elements of a vector would each be
// constructed, and a default-initialized one holds no value to rely on.)
template <class T>
requires std::is_integral_v<T>
class ZeroedArray {
 public:
  explicit ZeroedArray(size_t count)
      : elements_(static_cast<T*>(std::calloc(count, sizeof(T)))), size_(count) {
    if (elements_ == nullptr) throw std::bad_alloc();
  }

  T* data() { return elements_.get(); }
  const T* data() const { return elements_.get(); }
  T& operator[](size_t k) { return elements_[k]; }
  const T& operator[](size_t k) const { return elements_[k]; }
  size_t size() const { return size_; }

 private:
  struct Free {
    void operator()(T* elements) const { std::free(elements); }
  };
  std::unique_ptr<T[], Free> elements_;
  size_t size_;
};

}  // namespace maze::detail
