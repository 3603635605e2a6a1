// Arrays of zeros whose pages are first touched by the thread that uses them.
#pragma once

#include <atomic>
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
// thread that uses it, not all on the one that made it. (A vector's elements would each be
// written as they are made, or, default-initialized, hold no value.)
template <class T>
requires std::is_integral_v<T>
class ZeroedArray {
 public:
  explicit ZeroedArray(size_t count)
      : count_(count), elements_(static_cast<T*>(std::calloc(count, sizeof(T)))) {
    if (!elements_) throw std::bad_alloc();
  }

  T* data() { return elements_.get(); }
  const T* data() const { return elements_.get(); }
  T& operator[](size_t k) { return elements_[k]; }
  const T& operator[](size_t k) const { return elements_[k]; }

  // Has the system back every page of the array now, on the calling thread, before the array
  // is used: a write into each 4 KiB page that keeps the element's value (zero exchanged for
  // zero: a read and a write back could fault twice, a plain zero would clear what the maker may
  // have set, and an atomic or of zero is compiled by clang into a load alone; a nonzero element
  // was written by the maker, so its page is mapped already). Needs no other thread to use the
  // array meanwhile. Left to the array's first reads and writes, a page read first faults twice
  // (for the system's page of zeros, then for one of its own), and the faults come while the
  // threads work side by side: where arrays made one after another share a page table, its lock
  // is taken by every thread that faults in them, and one that the host of a virtual machine
  // holds back with the lock holds back the others.
  void mapPages() {
    constexpr size_t kPageElements = 4096 / sizeof(T);
    for (size_t k = 0; k < count_; k += kPageElements) writeInto(elements_[k]);
    if (count_ > 0) writeInto(elements_[count_ - 1]);
  }

 private:
  static void writeInto(T& element) {
    T zero = 0;
    std::atomic_ref<T>(element).compare_exchange_strong(zero, 0, std::memory_order_relaxed);
  }

  struct Free {
    void operator()(T* elements) const { std::free(elements); }
  };
  size_t count_;
  std::unique_ptr<T[], Free> elements_;
};

}  // namespace maze::detail
