// The library, <maze/maze.h>, against the program: the same mazes, pictures, paths and images.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <numeric>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "maze/maze.h"
#include "process.h"
#include "sanitizers.h"
#include "temp_folder.h"

namespace {

using maze::testing::Output;
using maze::testing::ProcessResult;
using maze::testing::readFile;
using maze::testing::runMaze;
using maze::testing::TempFolder;

// The program's standard output for these arguments.
std::string programOutput(const std::vector<std::string>& args) {
  // A failed run is recorded here but its output is still returned, so the caller's comparison
  // goes on and usually fails as well, under the caller's own trace.
  const ProcessResult run = runMaze("", Output::pipe, 0, args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// The seed goes in as an option and the size as two plain arguments, rows before columns. Putting
// the order in one place keeps the program's runs in step with the library's calls.
std::vector<std::string> sizeArgs(int32_t rows, int32_t cols, uint32_t seed) {
  return {"-s", std::to_string(seed), std::to_string(rows), std::to_string(cols)};
}

std::vector<std::string> withOptions(std::vector<std::string> options,
                                     const std::vector<std::string>& args) {
  // The options come first and are taken by value, so the tables' lists stay unchanged and calls
  // can be nested: adding {"--solve"} and then the size gives the format, --solve, the seed and
  // the size.
  options.insert(options.end(), args.begin(), args.end());
  return options;
}

// One grid to try. The name serves only the failure traces, and the seed is unused where a test
// brings its own list of seeds.
struct Size {
  const char* name;
  int32_t rows;
  int32_t cols;
  uint32_t seed;
};

// Grids that take each of the generator's ways: the smallest ones, thin ones, cached ones, ones
// whose openings get stuck, and grids of more than 131072 cells, which the program takes ahead
// and on several threads.
constexpr Size kSizes[] = {
    {"one cell", 1, 1, 5},
    {"two cells in a row", 1, 2, 9},
    {"two cells in a column", 2, 1, 9},
    {"the worked example's size", 2, 3, 1},
    {"one row", 1, 50, 3},
    {"one column", 50, 1, 3},
    {"small", 4, 7, 123},
    {"the README's", 20, 40, 7},
    {"seed 0 acts as 1", 20, 40, 0},
    {"the largest seed", 31, 17, 4294967295U},
    {"cached", 100, 100, 1},
    {"stuck openings", 300, 300, 7},
    {"larger than cached", 400, 500, 42},
    {"a long row", 1, 300000, 11},
    {"a long column", 200000, 1, 5},
};

// A picture of the library's, and the program's options that print the same one.
struct Form {
  const char* name;
  std::vector<std::string> options;
  // A plain function pointer, which the table's lambdas convert to because they capture nothing.
  // Each gets the solved path, and the unsolved forms ignore it.
  std::string (*picture)(const maze::Maze&, const maze::Path&);
};

// Colour is asked for with and without a path, because the program's --color=always can be given
// without --solve. The library's equivalent is an empty path with the colour flag set.
const Form kTextForms[] = {
    {"text", {}, [](const maze::Maze& m, const maze::Path&) { return maze::toText(m); }},
    {"text, solved",
     {"--solve"},
     [](const maze::Maze& m, const maze::Path& path) { return maze::toText(m, path); }},
    {"text, solved in colour",
     {"--solve", "--color=always"},
     [](const maze::Maze& m, const maze::Path& path) { return maze::toText(m, path, true); }},
    {"text, colour and no path",
     {"--color=always"},
     [](const maze::Maze& m, const maze::Path&) { return maze::toText(m, {}, true); }},
    {"unicode",
     {"-f", "unicode"},
     [](const maze::Maze& m, const maze::Path&) { return maze::toUnicode(m); }},
    {"unicode, solved",
     {"-f", "unicode", "--solve"},
     [](const maze::Maze& m, const maze::Path& path) { return maze::toUnicode(m, path); }},
    {"unicode, solved in colour",
     {"-f", "unicode", "--solve", "--color=always"},
     [](const maze::Maze& m, const maze::Path& path) { return maze::toUnicode(m, path, true); }},
    {"unicode, colour and no path",
     {"-f", "unicode", "--color=always"},
     [](const maze::Maze& m, const maze::Path&) { return maze::toUnicode(m, {}, true); }},
};

TEST(Library, TextIsTheProgramsPicture) {
  for (const Size& row : kSizes) {
    // One maze and one path serve all the forms of a size, so drawing a picture must leave both as
    // they were.
    const maze::Maze made = maze::generate(row.rows, row.cols, row.seed);
    EXPECT_EQ(made.rows(), row.rows);
    EXPECT_EQ(made.cols(), row.cols);
    // The seed is reported as it was given: 0 stays 0, although it makes the maze of seed 1.
    EXPECT_EQ(made.seed(), row.seed);
    const maze::Path path = maze::solve(made);
    for (const Form& form : kTextForms) {
      SCOPED_TRACE(std::string(row.name) + ", " + form.name);
      // Compared inside EXPECT_TRUE, not EXPECT_EQ, so a mismatch does not print two pictures of
      // up to hundreds of thousands of cells.
      EXPECT_TRUE(form.picture(made, path) ==
                  programOutput(withOptions(form.options, sizeArgs(row.rows, row.cols, row.seed))));
    }
  }
}

// A refusal's words, up to the advice after "; " (the program's names its option) or the end of
// the line: the same from the program and from the library.
std::string refusal(const std::string& message) {
  // The cut is at whichever of the two characters comes first, so "a; b\n" gives "a". A message
  // with neither is kept whole, because substr takes npos as "to the end".
  return message.substr(0, message.find_first_of(";\n"));
}

TEST(Library, SvgIsTheProgramsDocument) {
  for (const Size& row : kSizes) {
    const maze::Maze made = maze::generate(row.rows, row.cols, row.seed);
    const maze::Path path = maze::solve(made);
    for (const bool solved : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (solved ? ", solved" : ""));
      std::vector<std::string> options = {"-f", "svg"};
      if (solved) options.push_back("--solve");
      // The program is run before the size is looked at, as both outcomes need it: its output when
      // the document fits, its error text when it does not.
      const ProcessResult run = runMaze(
          "", Output::pipe, 0, withOptions(options, sizeArgs(row.rows, row.cols, row.seed)));
      // A lambda puts off the call to toSvg, so that for a side that is too long the exception is
      // thrown inside the try block below and not here.
      const auto document = [&] { return maze::toSvg(made, solved ? path : maze::Path{}); };
      // At the default scale of one unit a cell, a side of more than 32767 cells is too long.
      if (std::max(row.rows, row.cols) <= 32767) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(document() == run.out);
        continue;
      }
      // Of the sizes above, only the long row and the long column get here.
      EXPECT_EQ(run.status, 1);
      try {
        (void)document();
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& error) {
        EXPECT_EQ(refusal(error.what()), refusal(run.err));
      }
    }
  }
}

TEST(Library, CellsAreTheSameOnAnyNumberOfThreads) {
  const Size sizes[] = {
      {"many rows", 700, 600, 3}, {"one row", 1, 400000, 8}, {"one column", 400000, 1, 8}};
  for (const Size& row : sizes) {
    // The maze made on one thread is the reference. The sizes have 420000 and 400000 cells, and
    // the two thin ones leave a single row or a single column to share out among the threads.
    const maze::Maze one = maze::generate(row.rows, row.cols, row.seed, 1);
    for (const int threads : {2, 3, 4, 8, 0}) {
      SCOPED_TRACE(std::string(row.name) + ", threads " + std::to_string(threads));
      EXPECT_TRUE(maze::generate(row.rows, row.cols, row.seed, threads) == one);
    }
  }
}

TEST(Library, CellsAreTheTextsCells) {
  const maze::Maze made = maze::generate(9, 14, 77);
  const std::string text = maze::toText(made);
  // A line is 2 * cols + 1 characters and its newline, so 30 for 14 columns.
  const auto lineLength = static_cast<size_t>(2 * made.cols() + 2);
  for (int32_t r = 0; r < made.rows(); ++r)
    for (int32_t c = 0; c < made.cols(); ++c) {
      const char shown =
          text[1 + (2 * static_cast<size_t>(r) + 1) * lineLength + 2 * static_cast<size_t>(c) + 1];
      EXPECT_EQ(made.isOpen(r, c), shown == ' ') << r << ", " << c;
      // The cells lie row by row, and an open one is exactly 1, not just any value but 0.
      EXPECT_EQ(made.cells()[static_cast<size_t>(r * made.cols() + c)], shown == ' ' ? 1 : 0);
    }
}

TEST(Library, ThePathJoinsTheEndsThroughOpenCells) {
  const maze::Maze made = maze::generate(60, 80, 12);
  const maze::Path path = maze::solve(made);
  // Has to stop the test when it fails, since front() and back() of an empty vector are undefined.
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), (maze::Cell{0, 0}));
  EXPECT_EQ(path.back(), (maze::Cell{59, 79}));
  for (size_t i = 0; i < path.size(); ++i) {
    EXPECT_TRUE(made.isOpen(path[i].row, path[i].col)) << i;
    if (i == 0) continue;
    // A distance of 1 in rows and columns together means a neighbour by a side. It rules out
    // diagonal steps, jumps and staying in place.
    EXPECT_EQ(std::abs(path[i].row - path[i - 1].row) + std::abs(path[i].col - path[i - 1].col), 1)
        << i;
  }
}

TEST(Library, GridsOfTheCallersOwn) {
  // The worked example: row 0 open, wall, wall; row 1 open; any value but 0 is open.
  const maze::Maze grid(2, 3, {1, 0, 0, 7, 1, 255});
  // The 7 and the 255 come back as 1, so a caller's grid reads like a generated one.
  EXPECT_EQ(std::vector<uint8_t>(grid.cells().begin(), grid.cells().end()),
            (std::vector<uint8_t>{1, 0, 0, 1, 1, 1}));
  EXPECT_EQ(maze::toText(grid), "\n+-+-+-+\n| |*|*|\n+-+-+-+\n| | | |\n+-+-+-+\n");
  EXPECT_EQ(maze::solve(grid), (maze::Path{{0, 0}, {1, 0}, {1, 1}, {1, 2}}));
  EXPECT_EQ(maze::toText(grid, maze::solve(grid)),
            "\n+-+-+-+\n|.|*|*|\n+-+-+-+\n|.|.|.|\n+-+-+-+\n");
  // No way through is an empty path, not an error. Here the two ends touch only at a corner; in
  // the next grid the first cell is itself a wall.
  EXPECT_TRUE(maze::solve(maze::Maze(2, 2, {1, 0, 0, 1})).empty());
  EXPECT_TRUE(maze::solve(maze::Maze(1, 3, {0, 1, 1})).empty());
}

TEST(Library, ImagesAreTheProgramsImages) {
  const maze::Maze made = maze::generate(20, 40, 7);
  const maze::Path path = maze::solve(made);
  const std::vector<std::string> args = sizeArgs(20, 40, 7);
  const struct {
    const char* format;
    // A function pointer carries no default arguments, so the calls below spell out the empty path
    // and the scale. Scale 0 stands for a run without --scale.
    std::string (*image)(const maze::Maze&, const maze::Path&, int32_t);
  } formats[] = {{"png", maze::toPng}, {"svg", maze::toSvg}};
  for (const auto& format : formats) {
    SCOPED_TRACE(format.format);
    const std::vector<std::string> options = {"-f", format.format};
    EXPECT_TRUE(format.image(made, {}, 0) == programOutput(withOptions(options, args)));
    EXPECT_TRUE(format.image(made, path, 0) ==
                programOutput(withOptions(withOptions(options, {"--solve"}), args)));
    EXPECT_TRUE(format.image(made, path, 3) ==
                programOutput(withOptions(withOptions(options, {"--solve", "--scale=3"}), args)));
    EXPECT_TRUE(format.image(made, {}, 1) ==
                programOutput(withOptions(withOptions(options, {"--scale=1"}), args)));
  }
}

TEST(Library, RefusesImagesAsTheProgramDoes) {
  // Grids of open cells, which the program refuses before it makes them.
  const struct {
    const char* name;
    int32_t rows;
    int32_t cols;
    std::vector<std::string> options;
    std::string (*image)(const maze::Maze&, const maze::Path&, int32_t);
    // Must say the same as the --scale in the options, with 0 where they give none, or the two
    // refusals would be about different images.
    int32_t scale;
  } cases[] = {
      {"PNG too wide", 1, 1000001, {"-f", "png", "--scale=1"}, maze::toPng, 1},
      {"PNG too wide at its scale", 1, 500001, {"-f", "png", "--scale=2"}, maze::toPng, 2},
      {"PNG of too many pixels", 10000, 10000, {"-f", "png", "--scale=2"}, maze::toPng, 2},
      {"SVG of too many cells", 2001, 2000, {"-f", "svg", "--scale=1"}, maze::toSvg, 1},
      {"SVG too tall", 32768, 1, {"-f", "svg", "--scale=1"}, maze::toSvg, 1},
      {"SVG too tall at its scale", 16384, 1, {"-f", "svg", "--scale=2"}, maze::toSvg, 2},
      {"SVG too wide at the default scale", 1, 40000, {"-f", "svg"}, maze::toSvg, 0},
  };
  // The scaled cases pass their limit only through the multiplication: 500001 columns at scale 2
  // make 1000002, and 16384 rows at scale 2 make 32768, one more than the 32767 that an SVG
  // allows.
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The sides are widened before they are multiplied, so the product is not computed in 32 bits.
    const maze::Maze open(
        row.rows, row.cols,
        std::vector<uint8_t>(static_cast<size_t>(row.rows) * static_cast<size_t>(row.cols), 1));
    const ProcessResult run =
        runMaze("", Output::pipe, 0, withOptions(row.options, sizeArgs(row.rows, row.cols, 1)));
    EXPECT_EQ(run.status, 1);
    // A refused image must leave standard output empty, so that a redirected file gets no partial
    // picture.
    EXPECT_EQ(run.out, "");
    try {
      (void)row.image(open, {}, row.scale);
      ADD_FAILURE() << "no error";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(refusal(error.what()), refusal(run.err));
    }
  }
}

TEST(Library, WritesImageFiles) {
  const TempFolder folder("maze-library-test");
  const maze::Maze made = maze::generate(30, 20, 4);
  const maze::Path path = maze::solve(made);
  const std::string file = folder.path("maze.png");
  maze::writePng(made, file, path, 2);
  // The file must hold the same bytes as the image made in memory, with the same path and scale.
  EXPECT_TRUE(readFile(file) == maze::toPng(made, path, 2));
  try {
    maze::writePng(made, folder.path("no such folder/maze.png"));
    ADD_FAILURE() << "no error";
  } catch (const std::system_error& error) {
    // The cause of the failure must reach the caller as the system's own error number, here for a
    // folder that does not exist.
    EXPECT_EQ(error.code().value(), ENOENT);
  }
  // Nothing left beside the file.
  EXPECT_EQ(folder.listing(), std::vector<std::string>{"maze.png"});
}

TEST(Library, RefusesWhatItCannotServe) {
  const maze::Maze small = maze::generate(3, 4, 1);
  const struct {
    const char* name;
    // Each call gets the 3 x 4 maze made above, and those that need no maze ignore it. The lambdas
    // capture nothing, so they fit a plain function pointer.
    void (*call)(const maze::Maze&);
  } cases[] = {
      {"no rows", [](const maze::Maze&) { maze::generate(0, 5, 1); }},
      {"no columns", [](const maze::Maze&) { maze::generate(5, 0, 1); }},
      {"negative rows", [](const maze::Maze&) { maze::generate(-1, 5, 1); }},
      {"too many cells", [](const maze::Maze&) { maze::generate(maze::kMaxCells, 2, 1); }},
      {"negative threads", [](const maze::Maze&) { maze::generate(3, 3, 1, -1); }},
      {"cells of another size",
       [](const maze::Maze&) {
         maze::Maze(2, 2, {1, 1, 1});
       }},
      {"a grid with no rows", [](const maze::Maze&) { maze::Maze(0, 2, {}); }},
      {"a path off the grid",
       [](const maze::Maze& m) {
         // The grid has rows 0 to 2, so row 3 is the first one past its end.
         maze::toText(m, {{0, 0}, {3, 0}});
       }},
      {"a path through a wall",
       [](const maze::Maze&) {
         // Both cells are on the grid and next to each other, so only the wall in the second can
         // be the reason to refuse.
         maze::toText(maze::Maze(1, 2, {1, 0}), {{0, 0}, {0, 1}});
       }},
      {"a path off the image",
       [](const maze::Maze& m) {
         maze::toPng(m, {{-1, 0}});
       }},
      {"scale 65", [](const maze::Maze& m) { maze::toPng(m, {}, 65); }},
      {"scale -1", [](const maze::Maze& m) { maze::toPng(m, {}, -1); }},
      {"a unicode path through a wall",
       [](const maze::Maze&) {
         maze::toUnicode(maze::Maze(1, 2, {1, 0}), {{0, 0}, {0, 1}});
       }},
      {"an SVG path off the grid",
       [](const maze::Maze& m) {
         // Column 4 is one past the last of the four columns.
         maze::toSvg(m, {{0, 4}});
       }},
      {"SVG scale 65", [](const maze::Maze& m) { maze::toSvg(m, {}, 65); }},
      {"SVG scale -1", [](const maze::Maze& m) { maze::toSvg(m, {}, -1); }},
      {"an image too wide",
       [](const maze::Maze&) {
         // 2^25 columns at scale 64 are 2^31 pixels, one more than an int32_t can hold, so the
         // width has to be refused and not wrap round to a small or negative number.
         maze::toPng(maze::Maze(1, 1 << 25, std::vector<uint8_t>(size_t{1} << 25, 1)), {}, 64);
       }},
      {"a negative count of mazes",
       [](const maze::Maze&) { maze::generateMany(3, 3, 1, -1, [](const maze::Maze&) {}); }},
      {"a buffer of another size",
       [](const maze::Maze&) {
         // Two mazes of 3 x 3 need 18 bytes, so this buffer is one short.
         std::vector<uint8_t> cells(17);
         const uint32_t seeds[] = {1, 2};
         maze::generateMany(3, 3, seeds, cells);
       }},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(row.call(small), std::invalid_argument);
  }
  // A cell off the grid is a different error from a bad argument above: std::out_of_range, both
  // just past the last row and before the first column.
  EXPECT_THROW((void)small.isOpen(3, 0), std::out_of_range);
  EXPECT_THROW((void)small.isOpen(0, -1), std::out_of_range);
}

#ifndef MAZE_UNDER_SANITIZER
// In a process of its own: exits 3 when generate throws std::bad_alloc, else 0.
[[noreturn]] void generateWithLittleMemory() {
  // 200 million cells need 800 MB a block; the process may have 512 MB in all.
  const rlimit limit{rlim_t{512} << 20, rlim_t{512} << 20};
  // The hard limit is lowered with the soft one, so an ordinary process could not raise it again.
  // That is why this runs in a child process.
  setrlimit(RLIMIT_AS, &limit);
  try {
    maze::generate(10000, 20000, 1);
  } catch (const std::bad_alloc&) {
    // _exit ends the child at once, without destructors or exit handlers. Code 3 sets the expected
    // exception apart from success and from a crash.
    _exit(3);
  }
  _exit(0);
}
#endif

TEST(LibraryDeathTest, MemoryThatCannotBeHadIsBadAlloc) {
#ifdef MAZE_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  // In this style the child runs the test program afresh instead of going on from a bare fork, so
  // it does not inherit a state left by other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(generateWithLittleMemory(), ::testing::ExitedWithCode(3), "");
#endif
}

// Copies the cells into a vector, so that they can be compared with == against a slice of the
// shared buffer.
std::vector<uint8_t> cellsOf(const maze::Maze& made) {
  return {made.cells().begin(), made.cells().end()};
}

TEST(LibraryMany, HandsOnTheMazesInSeedOrder) {
  // The seeds go on from 0 past the largest.
  constexpr uint32_t kFirst = 4294967290U;
  constexpr int64_t kCount = 40;
  for (const int threads : {1, 2, 5, 0}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    std::vector<maze::Maze> handed;
    const std::thread::id caller = std::this_thread::get_id();
    // The first six seeds are 4294967290 to 4294967295. The seventh wraps round to 0 and the last
    // is 33, so the run holds both 0 and 1.
    maze::generateMany(
        13, 17, kFirst, kCount,
        [&](const maze::Maze& made) {
          // The callback must run on the calling thread, and so the vector needs no lock.
          EXPECT_EQ(std::this_thread::get_id(), caller);
          // Stores a copy, so the checks below do not depend on the reference after the callback
          // has returned.
          handed.push_back(made);
          // Now and then a slow callback, while the other threads fill the ring.
          if (handed.size() % 7 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        },
        threads);
    ASSERT_EQ(handed.size(), static_cast<size_t>(kCount));
    for (int64_t i = 0; i < kCount; ++i) {
      // Unsigned addition wraps modulo 2^32, the same way the library's seeds have to go on.
      const uint32_t seed = kFirst + static_cast<uint32_t>(i);
      EXPECT_EQ(handed[static_cast<size_t>(i)].seed(), seed);
      EXPECT_TRUE(handed[static_cast<size_t>(i)] == maze::generate(13, 17, seed)) << seed;
    }
  }
}

TEST(LibraryMany, FillsTheBufferMazeByMaze) {
  // Unsorted, with neighbours that repeat, 0 and the largest value: each place in the buffer must
  // follow the seed at its own index, not an order or a set of distinct seeds.
  const std::vector<uint32_t> seeds = {5, 5, 0, 4294967295U, 77, 1, 300, 2, 9, 9, 14, 1000000};
  const Size sizes[] = {{"small", 7, 9, 0}, {"one cell", 1, 1, 0}, {"one row", 1, 600, 0}};
  for (const Size& size : sizes) {
    const auto cellCount = static_cast<size_t>(size.rows * size.cols);
    for (const int threads : {1, 3, 0}) {
      SCOPED_TRACE(std::string(size.name) + ", threads " + std::to_string(threads));
      // Filled with 9, which no cell can be, so a byte left unwritten shows up as a difference.
      std::vector<uint8_t> cells(seeds.size() * cellCount, 9);
      maze::generateMany(size.rows, size.cols, seeds, cells, threads);
      for (size_t i = 0; i < seeds.size(); ++i) {
        // Maze i takes the cellCount bytes from i * cellCount on. At 7 x 9 that puts maze 2 at
        // bytes 126 to 188.
        const auto first = cells.begin() + static_cast<std::ptrdiff_t>(i * cellCount);
        EXPECT_TRUE(std::vector<uint8_t>(first, first + static_cast<std::ptrdiff_t>(cellCount)) ==
                    cellsOf(maze::generate(size.rows, size.cols, seeds[i])))
            << "maze " << i;
      }
    }
  }
}

TEST(LibraryMany, NothingToMake) {
  int calls = 0;
  maze::generateMany(5, 5, 1, 0, [&](const maze::Maze&) { ++calls; });
  EXPECT_EQ(calls, 0);
  std::vector<uint8_t> none;
  // No seeds go with an empty buffer, as 0 * 25 cells are 0 bytes, so this must return without
  // throwing.
  maze::generateMany(5, 5, std::span<const uint32_t>(), none);
}

#ifndef MAZE_UNDER_SANITIZER
// In a process of its own whose address space has room for the mazes' blocks and a thread's
// stack or so, not for all the threads asked for: exits 3 when both kinds of generateMany still
// make every maze as one thread does.
[[noreturn]] void generateManyWithFewThreads() {
  constexpr int32_t kSide = 30;
  constexpr size_t kCells = size_t{kSide} * kSide;
  std::vector<uint32_t> seeds(200);
  std::iota(seeds.begin(), seeds.end(), 1U);
  std::vector<uint8_t> expected(seeds.size() * kCells);
  // The reference is made on one thread before the limit is set, so it depends neither on the
  // limit nor on starting threads.
  maze::generateMany(kSide, kSide, seeds, expected, 1);
  std::vector<uint8_t> cells(expected.size());
  std::vector<uint8_t> handed;
  // Reserved before the limit too, so that the inserts in the callback need no new memory when
  // little is left.
  handed.reserve(expected.size());

  long pages = 0;
  // The first number in statm is the size of the process's address space in pages, the same
  // quantity that RLIMIT_AS limits. The limit is therefore what is in use now plus 16 MiB.
  std::ifstream("/proc/self/statm") >> pages;
  const rlim_t room =
      static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{16} << 20);
  const rlimit limit{room, room};
  setrlimit(RLIMIT_AS, &limit);
  bool refused = false;
  std::vector<std::thread> probes;
  try {
    // Tries whether 16 threads can exist together under this limit. The constructor of std::thread
    // throws std::system_error when the system cannot start one.
    for (int t = 0; t < 16; ++t) probes.emplace_back([] {});
  } catch (const std::system_error&) {
    refused = true;
  }
  // Joins those that did start: destroying a joinable std::thread would end the process, and their
  // stacks would still take up room during the real calls.
  for (std::thread& probe : probes) probe.join();
  if (!refused) _exit(2);  // room for every thread: the test shows nothing

  maze::generateMany(kSide, kSide, seeds, cells, 16);
  // First seed 1 and 200 mazes are the same seeds as in the list, so both results can be compared
  // with the one reference.
  maze::generateMany(
      kSide, kSide, 1, static_cast<int64_t>(seeds.size()),
      [&](const maze::Maze& made) {
        handed.insert(handed.end(), made.cells().begin(), made.cells().end());
      },
      16);
  // An exception that escapes from either call ends the process without code 3, so the test also
  // fails if a thread that cannot start is reported as an error.
  _exit(cells == expected && handed == expected ? 3 : 1);
}
#endif

TEST(LibraryManyDeathTest, ThreadsThatCannotStartAreDoneWithout) {
#ifdef MAZE_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(generateManyWithFewThreads(), ::testing::ExitedWithCode(3), "");
#endif
}

TEST(LibraryMany, StopsAtTheCallbacksException) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    int calls = 0;
    EXPECT_THROW(maze::generateMany(
                     30, 30, 1, 1000,
                     [&](const maze::Maze&) {
                       // The count goes up before the throw, so it includes the call that fails.
                       if (++calls == 3) throw std::runtime_error("enough");
                     },
                     threads),
                 std::runtime_error);
    // Exactly 3 of 1000: after the exception no further maze may be handed over, even if other
    // threads have already made some.
    EXPECT_EQ(calls, 3);
  }
}

}  // namespace
