// The self-test when one of its four arrays cannot be allocated: this executable replaces the
// nothrow array allocation so that the k-th request fails.
#include <gtest/gtest.h>

#include <dset3a.h>

#include <cstdlib>
#include <new>
#include <set>
#include <string>

namespace {
int allocationsUntilFailure = -1;       // -1: never fail
std::set<void*>* liveBlocks = nullptr;  // the blocks handed out by the replacement below
}  // namespace

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  if (allocationsUntilFailure > 0 && --allocationsUntilFailure == 0) return nullptr;
  void* block = std::malloc(size);
  if (block && liveBlocks) liveBlocks->insert(block);
  return block;
}

// The plain form comes from malloc too, so that every delete[] below frees what malloc gave.
void* operator new[](std::size_t size) {
  if (void* block = std::malloc(size)) return block;
  throw std::bad_alloc();
}

void operator delete[](void* block) noexcept {
  if (liveBlocks) liveBlocks->erase(block);
  std::free(block);
}

void operator delete[](void* block, std::size_t) noexcept { operator delete[](block); }

namespace {

TEST(UnittestAllocation, AFailedAllocationWritesOneMessageAndReleasesTheRest) {
  for (int failing = 1; failing <= 4; ++failing) {
    SCOPED_TRACE("failing allocation " + std::to_string(failing));
    std::set<void*> blocks;
    liveBlocks = &blocks;
    allocationsUntilFailure = failing;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    dset3a::unittest();
    const std::string err = ::testing::internal::GetCapturedStderr();
    const std::string out = ::testing::internal::GetCapturedStdout();
    allocationsUntilFailure = -1;
    liveBlocks = nullptr;
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "dset3a: unittest: out of memory\n");
    EXPECT_TRUE(blocks.empty()) << blocks.size() << " blocks not released";
  }
}

}  // namespace
