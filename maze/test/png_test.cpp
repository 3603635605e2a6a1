// The PNG image, decoded with libpng and compared cell by cell with the text picture.
#include <gtest/gtest.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "command_support.h"
#include "maze/png_image.h"
#include "pictures.h"
#include "process.h"

namespace maze::testing {
namespace {

// Two runs with the same seed, one as text and one as PNG, must show the same maze, so the text
// picture serves as the expected image. The cases take in a single cell, a single row, odd widths
// whose packed rows end inside a byte, and scales up to 64.
TEST(PngImage, ShowsEachCellAsASquareOfItsColour) {
  const struct {
    int32_t rows;
    int32_t cols;
    int32_t scale;
    bool solve;
  } cases[] = {{1, 1, 1, false}, {1, 2, 3, true},    {7, 9, 1, false}, {7, 9, 1, true},
               {13, 5, 3, true}, {20, 31, 5, false}, {5, 3, 64, true}, {3, 300, 2, true}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols) + " at " +
                 std::to_string(row.scale) + (row.solve ? ", solved" : ""));
    std::vector<std::string> common = {"-s", "7", std::to_string(row.rows),
                                       std::to_string(row.cols)};
    if (row.solve) common.push_back("--solve");
    const Outcome text = runCommand(common);
    // Added only after the text run, so both runs share the seed, the size and the solve option
    // and differ in format alone.
    common.insert(common.end(), {"-f", "png", "--scale=" + std::to_string(row.scale)});
    const Outcome png = runCommand(common);
    ASSERT_EQ(png.status, 0) << png.err;
    const Image image = decoded(png.out);
    EXPECT_EQ(image.colourType, PNG_COLOR_TYPE_PALETTE);
    // Walls and open cells are two colours, which one bit a pixel can index; the red path is a
    // third and needs two bits.
    EXPECT_EQ(image.bitDepth, row.solve ? 2 : 1);
    const std::vector<std::string> cells = cellsOf(text.out);
    ASSERT_EQ(cells.size(), static_cast<size_t>(row.rows));
    expectImageShowsCells(image, cells, row.scale);
  }
}

// The longer side decides: the largest scale that keeps it within 2000 pixels, held between 1 and
// 64. So 300 cells get 6 (1800 pixels), 1000 get 2 (exactly 2000), and 1001 get 1, since 2 would
// give 2002.
TEST(PngImage, TheDefaultScaleAimsAtOneToTwoThousandPixels) {
  const struct {
    int32_t rows;
    int32_t cols;
    int32_t scale;
  } cases[] = {{1, 1, 64},    {20, 30, 64}, {31, 10, 64},      {300, 300, 6},    {1000, 40, 2},
               {40, 1001, 1}, {1999, 2, 1}, {14000, 15000, 1}, {1, 214748364, 1}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols));
    EXPECT_EQ(defaultScale(row.rows, row.cols), row.scale);
  }
  const Outcome run = runCommand({"-s", "7", "-f", "png", "300", "200"});
  // The 300 rows set the scale to 6, so the 200 columns are 1200 pixels wide.
  EXPECT_EQ(decoded(run.out).width, 1200u);
}

// What the program shows when it runs with all three standard streams on a terminal of the
// test's own, typed nothing: everything written within a few seconds. A run still waiting then
// (for a reply) is ended; its status is then -1.
struct OnTerminal {
  int status = -1;
  std::string screen;
};

OnTerminal runOnTerminal(const std::vector<std::string>& args) {
  OnTerminal run;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) return run;
  // The child must not come back from this call, or it would go on into the parent's reading loop.
  if (child == 0) execMaze(args);
  char buffer[4096];
  // The three seconds are a wait for the next output and start afresh after each read. When the
  // program ends, the terminal hangs up, poll reports that too, and the read that then gets
  // nothing ends the loop.
  for (pollfd ready{terminal, POLLIN, 0}; poll(&ready, 1, 3'000) > 0;) {
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;
    run.screen.append(buffer, static_cast<size_t>(got));
  }
  int status = 0;
  if (waitpid(child, &status, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
  }
  close(terminal);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(PngImage, RefusesATerminalBeforeAnyQuestion) {
  const std::vector<std::string> cases[] = {
      {"-f", "png", "3", "3"},
      {"-f", "png"},
      {"--solve", "--format=png", "--stats"},
  };
  for (const auto& args : cases) {
    std::string name;
    for (const auto& arg : args) name += "[" + arg + "] ";
    SCOPED_TRACE(name);
    const OnTerminal run = runOnTerminal(args);
    EXPECT_EQ(run.status, 1);
    // The terminal turns the program's line feed into a carriage return and a line feed. Comparing
    // the whole screen also shows that no question came first, even where the size is not given.
    EXPECT_EQ(run.screen, "maze: not writing an image to a terminal; use -o FILE\r\n");
  }
}

// Pairs on either side of both limits: 15625 cells at 64 are exactly 1000000 pixels, and 16384 x
// 16384 is exactly 268435456 in all, as is 256 x 256 at 64.
TEST(PngImage, RefusesAnImageThatAViewerCouldNotOpen) {
  const struct {
    int32_t rows;
    int32_t cols;
    int32_t scale;
    bool fits;
  } cases[] = {
      {1, 1'000'000, 1, true},   {1'000'000, 1, 1, true},    {1, 1'000'001, 1, false},
      {1, 15'625, 64, true},     {1, 15'626, 64, false},     {1, 214'748'364, 1, false},
      {16'384, 16'384, 1, true}, {16'384, 16'385, 1, false}, {8'192, 8'192, 2, true},
      {256, 256, 64, true},      {256, 257, 64, false},      {5'000, 40'000, 64, false},
      {14'000, 15'000, 1, true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols) + " at " +
                 std::to_string(row.scale));
    EXPECT_EQ(fitsPng(row.rows, row.cols, row.scale), row.fits);
  }
  const Outcome large = runCommand({"-f", "png", "--scale=64", "-o", "-", "5000", "40000"});
  EXPECT_EQ(large.status, 1);
  EXPECT_EQ(large.out, "");
  EXPECT_EQ(large.err,
            "maze: image too large: 2560000 x 320000 pixels (at most 1000000 a side, 268435456 in "
            "all)\n");
}

// The filter type of each row of pixels of a PNG: the first byte of each row of its inflated
// image data.
std::vector<int> filterTypesOf(const std::string& png, size_t rowBytes) {
  std::string data;
  for (size_t at = 8; at + 12 <= png.size();) {
    // Through uint8_t first, so that a byte of 128 or more is not sign-extended.
    const auto byte = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(png[k])); };
    const uint32_t length = byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3);
    if (png.compare(at + 4, 4, "IDAT") == 0) data.append(png, at + 8, length);
    at += 12 + length;
  }
  std::vector<unsigned char> image(1 << 20);
  uLongf size = image.size();
  if (uncompress(image.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
      Z_OK)
    return {};
  std::vector<int> types;
  for (size_t at = 0; at < size; at += 1 + rowBytes) types.push_back(image[at]);
  return types;
}

TEST(PngImage, RowsThatRepeatTheOneAboveAreFilteredUp) {
  const struct {
    int32_t scale;
    bool solve;
  } cases[] = {{1, false}, {2, false}, {5, true}, {64, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE("at " + std::to_string(row.scale) + (row.solve ? ", solved" : ""));
    std::vector<std::string> args = {"-s", "7", "-f", "png", "--scale=" + std::to_string(row.scale),
                                     "7",  "9"};
    if (row.solve) args.push_back("--solve");
    const Outcome run = runCommand(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Bits rounded up to whole bytes: at scale 5, solved, 9 x 5 x 2 = 90 bits take 12 bytes.
    const size_t rowBytes =
        (size_t{9} * static_cast<size_t>(row.scale) * (row.solve ? 2 : 1) + 7) / 8;
    std::vector<int> expected;
    // Filter 0 is None and 2 is Up. At scale 5 each row of cells gives 0, 2, 2, 2, 2; at scale 1
    // no row is a repeat, so all are 0.
    for (int32_t y = 0; y < 7 * row.scale; ++y) expected.push_back(y % row.scale == 0 ? 0 : 2);
    EXPECT_EQ(filterTypesOf(run.out, rowBytes), expected);
  }
}

}  // namespace
}  // namespace maze::testing
