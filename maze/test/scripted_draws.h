// A draw source that plays back a script of drawn cell indices.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace maze::testing {

class ScriptedDraws {
 public:
  // Each drawn index i in 1 .. N-2 is handed out as a value that names it, (i - 1) plus a
  // varying multiple of N - 2, so that every script exercises the remainder of the draw.
  ScriptedDraws(int32_t cellCount, std::vector<int32_t> drawnIndices)
      : range_(cellCount - 2), drawn_(std::move(drawnIndices)) {}

  int32_t next() {
    if (used_ >= drawn_.size()) throw std::out_of_range("the generator drew past its script");
    const int64_t multiple = static_cast<int64_t>(used_ % 3) * range_;
    return static_cast<int32_t>(drawn_[used_++] - 1 + multiple);
  }

  void discard(uint64_t count) {
    if (count > drawn_.size() - used_) throw std::out_of_range("discard past the script");
    used_ += count;
  }

  size_t used() const { return used_; }

 private:
  int64_t range_;
  std::vector<int32_t> drawn_;
  size_t used_ = 0;
};

}  // namespace maze::testing
