// The program when an allocation after its blocks fails, each in turn: this executable replaces
// the global allocation functions so that the k-th one after the blocks fails, on whatever
// thread makes it. (The bands' bitmaps, zeroed arrays from calloc, are not among them: their
// failure is a std::bad_alloc thrown where the others' are, as the deciders' parts are made.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "maze/blocks.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/maze.h"
#include "maze/program.h"
#include "memory_file.h"
#include "temp_folder.h"

namespace {

using maze::testing::readFile;

// Set by the test while nothing else allocates. The count starts once the third array of
// blockBytes (the program's parent, cells and rank blocks) is allocated; allocation failAt
// (from 1) after that fails, and says so in failed. failAt 0: none fails.
std::atomic<size_t> blockBytes{0};
std::atomic<int> blocksSeen{0};
std::atomic<bool> counting{false};
std::atomic<int64_t> afterBlocks{0};
std::atomic<int64_t> failAt{0};
std::atomic<bool> failed{false};

bool failsNow() {
  if (!counting.load(std::memory_order_acquire)) return false;
  if (afterBlocks.fetch_add(1, std::memory_order_relaxed) + 1 != failAt.load()) return false;
  failed.store(true);
  return true;
}

void* allocate(std::size_t size, bool nothrow, std::size_t alignment = 0) {
  if (failsNow()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (size == 0) size = 1;
  void* block = alignment == 0
                    ? std::malloc(size)
                    : std::aligned_alloc(alignment, (size + alignment - 1) & ~(alignment - 1));
  if (block == nullptr && !nothrow) throw std::bad_alloc();
  return block;
}

// The blocks are the program's nothrow arrays.
void* allocateArray(std::size_t size) noexcept {
  void* block = allocate(size, true);
  if (block != nullptr && size == blockBytes.load() && blockBytes.load() != 0 &&
      blocksSeen.fetch_add(1) + 1 == 3)
    counting.store(true, std::memory_order_release);
  return block;
}

// Kept out of line, so that the compiler does not take free() after operator new for a mismatch.
[[gnu::noinline]] void release(void* block) noexcept { std::free(block); }

}  // namespace

void* operator new(std::size_t size) { return allocate(size, false); }
void* operator new[](std::size_t size) { return allocate(size, false); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size, true);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return allocateArray(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return allocate(size, false, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return allocate(size, false, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, true, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return allocate(size, true, static_cast<std::size_t>(alignment));
}
// Everything above comes from malloc or aligned_alloc, which free releases.
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
  release(block);
}

namespace {

// Counts from the blocks of a rows x cols maze on, failing allocation k (0: none), until the
// guard ends.
class FailingAfterBlocks {
 public:
  FailingAfterBlocks(int32_t rows, int32_t cols, int64_t k) {
    blockBytes.store(static_cast<size_t>(rows) * static_cast<size_t>(cols) * sizeof(int32_t));
    blocksSeen.store(0);
    afterBlocks.store(0);
    failed.store(false);
    failAt.store(k);
  }
  FailingAfterBlocks(const FailingAfterBlocks&) = delete;
  FailingAfterBlocks& operator=(const FailingAfterBlocks&) = delete;
  ~FailingAfterBlocks() { end(); }
  // Stops counting: gives how many allocations there were after the blocks.
  int64_t end() {
    counting.store(false, std::memory_order_release);
    blockBytes.store(0);
    failAt.store(0);
    return afterBlocks.load();
  }
};

// Counts from its start, failing allocation k (0: none), until it ends.
class FailingFromNow {
 public:
  explicit FailingFromNow(int64_t k) : failing_(0, 0, k) {
    counting.store(true, std::memory_order_release);
  }
  // Stops counting: gives how many allocations there were.
  int64_t end() { return failing_.end(); }

 private:
  FailingAfterBlocks failing_;
};

struct Outcome {
  int status;
  std::string err;
  bool failed;          // the allocation chosen was made, and failed
  int64_t allocations;  // after the blocks
};

// Runs `maze args...` in this process with allocation k after the blocks failing.
Outcome runFailing(std::vector<std::string> args, int32_t rows, int32_t cols, int64_t k) {
  args.insert(args.begin(), "maze");
  args.push_back(std::to_string(rows));
  args.push_back(std::to_string(cols));
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  maze::testing::MemoryFile in;
  maze::testing::MemoryFile out;
  maze::testing::MemoryFile err;
  int status = 0;
  int64_t allocations = 0;
  {
    FailingAfterBlocks failing(rows, cols, k);
    status = maze::runProgram(static_cast<int>(args.size()), argv.data(), in.get(), out.get(),
                              err.get(), [] { return std::time_t{7}; });
    allocations = failing.end();
  }
  EXPECT_EQ(out.text(), "");
  return {status, err.text(), failed.load(), allocations};
}

// The program's runs, with a folder of the test's own for their output file.
class AllocationFailure : public ::testing::Test {
 protected:
  const maze::testing::TempFolder folder_{"maze-alloc"};
};

TEST_F(AllocationFailure, EachAllocationAfterTheBlocksFailsAsTheBlocksDo) {
  // Large enough for the pipeline on up to six threads (deciders and scanners on a machine of
  // that many CPUs), the pages mapped on all of them, and the image's rows.
  const int32_t rows = 400;
  const int32_t cols = 400;
  const std::string target = folder_.path("maze.out");
  // Each allocation near the two ends of the run, where most are made once (the threads, the
  // generator's buffers, the writers', the output file's), and every 13th between them, where
  // the deciders' vectors grow again and again; the other writers' runs, near their end.
  const auto chosen = [](int64_t k, int64_t allocations, bool wholeRun) {
    return (wholeRun && (k <= 200 || k % 13 == 0)) || k + 100 > allocations;
  };
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool wholeRun;
  } cases[] = {
      {"text", {"-s", "8", "--threads=6", "-o", target}, true},
      {"text with the path", {"-s", "8", "--threads=6", "--solve", "-o", target}, false},
      {"png", {"-s", "8", "--threads=6", "-f", "png", "-o", target}, false},
  };
  for (const auto& [name, args, wholeRun] : cases) {
    SCOPED_TRACE(name);
    const Outcome clean = runFailing(args, rows, cols, 0);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string maze = readFile(target);
    EXPECT_GT(clean.allocations, 0);
    for (int64_t k = 1; k <= clean.allocations + 1; ++k) {
      if (!chosen(k, clean.allocations, wholeRun)) continue;
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(clean.allocations) +
                   " after the blocks");
      std::ofstream(target) << "old\n";
      const Outcome run = runFailing(args, rows, cols, k);
      if (run.failed) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "maze: out of memory for a maze of 400 x 400\n");
        EXPECT_EQ(readFile(target), "old\n");
      } else {
        // Past this run's last allocation: runs on several threads make more or fewer than the
        // first one, as their deciders' vectors grow.
        EXPECT_GT(k, run.allocations);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(readFile(target), maze);
      }
      EXPECT_EQ(folder_.listing(), std::vector<std::string>{"maze.out"});
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The generator alone, on threads of every role whatever the machine: allocation k after the
// blocks fails on the thread that makes it (a decider's, often), and the run throws
// std::bad_alloc once every thread has ended, or makes the maze of a run that fails nothing.
TEST(GeneratorAllocationFailure, EachAllocationThrowsOnceTheThreadsHaveEnded) {
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    unsigned seed;
    maze::detail::PipelineShape shape;
  } cases[] = {
      // Deciders whose bands join what they can, and scanners.
      {"200 x 200", 200, 200, 8, {1024, 64, 256, 3, 96, 3, 64}},
      // Deciders that join their bands to the end, waiting on each other at their edges.
      {"1 x 100000", 1, 100000, 5, {64, 8, 16, 2, 32, 4, 32}},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const int32_t rows = row.rows;
    const int32_t cols = row.cols;
    const auto cellCount = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    const auto generate = [&](int64_t k, std::vector<int32_t>& cells, int64_t& allocations) {
      FailingAfterBlocks failing(rows, cols, k);
      const maze::MazeBlocks blocks(rows, cols);
      maze::GlibcRandom draws(row.seed);
      bool threw = false;
      try {
        maze::detail::generate(rows, cols, blocks.cells(), blocks.parent(), blocks.rank(), draws,
                               maze::detail::Path::pipeline, nullptr, row.shape);
      } catch (const std::bad_alloc&) {
        threw = true;
      }
      allocations = failing.end();
      if (!threw) cells.assign(blocks.cells(), blocks.cells() + cellCount);
      return threw;
    };
    std::vector<int32_t> maze;
    int64_t allocations = 0;
    ASSERT_FALSE(generate(0, maze, allocations));
    EXPECT_GT(allocations, 0);
    for (int64_t k = 1; k <= allocations + 1; ++k) {
      if (k > 200 && k % 7 != 0 && k + 50 <= allocations) continue;
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
      std::vector<int32_t> cells;
      int64_t made = 0;
      const bool threw = generate(k, cells, made);
      EXPECT_EQ(threw, failed.load());
      if (!threw) {
        EXPECT_TRUE(cells == maze) << "a different maze";
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// The library's pictures: allocation k while one is made fails, its own or its string's as the
// writer hands it bytes, and the call throws std::bad_alloc, or gives the whole picture when
// none failed.
TEST(LibraryAllocationFailure, EachAllocationOfAPictureThrowsOrGivesItWhole) {
  const maze::Maze made = maze::generate(30, 40, 3);
  const maze::Path path = maze::solve(made);
  const struct {
    const char* name;
    std::string (*picture)(const maze::Maze&, const maze::Path&);
  } cases[] = {
      {"text", [](const maze::Maze& m, const maze::Path& p) { return maze::toText(m, p, true); }},
      {"unicode",
       [](const maze::Maze& m, const maze::Path& p) { return maze::toUnicode(m, p, true); }},
      {"png", [](const maze::Maze& m, const maze::Path& p) { return maze::toPng(m, p, 2); }},
      {"svg", [](const maze::Maze& m, const maze::Path& p) { return maze::toSvg(m, p, 2); }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string whole = row.picture(made, path);
    int64_t allocations = 0;
    {
      FailingFromNow counted(0);
      (void)row.picture(made, path);
      allocations = counted.end();
    }
    EXPECT_GT(allocations, 1);
    for (int64_t k = 1; k <= allocations + 1; ++k) {
      SCOPED_TRACE("allocation " + std::to_string(k) + " of " + std::to_string(allocations));
      std::string picture;
      bool threw = false;
      {
        FailingFromNow failing(k);
        try {
          picture = row.picture(made, path);
        } catch (const std::bad_alloc&) {
          threw = true;
        }
        failing.end();
      }
      EXPECT_EQ(threw, failed.load());
      if (!threw) {
        EXPECT_TRUE(picture == whole) << "another picture";
      }
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
