// Vectors whose room is written first by the thread that fills it.
#pragma once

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

}  // namespace maze::detail
