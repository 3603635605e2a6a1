// The unicode picture, the path in colour and the SVG image, each read back and compared cell
// by cell with the text picture.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "command_support.h"
#include "maze/printout.h"
#include "maze/svg_image.h"
#include "pictures.h"
#include "process.h"
#include "temp_folder.h"

namespace maze::testing {
namespace {

// The grids that make the pictures' edge cases: the smallest, a single row or column, odd
// sizes, and grids whose generation had stuck openings (3 x 4 of seeds 1 and 5).
struct Grid {
  int32_t rows;
  int32_t cols;
  unsigned seed;
};
constexpr Grid kGrids[] = {{1, 1, 7},  {1, 2, 7},  {2, 1, 7},  {3, 4, 1},   {3, 4, 5},
                           {3, 3, 7},  {1, 40, 7}, {40, 1, 7}, {1, 300, 9}, {7, 9, 7},
                           {13, 5, 3}, {9, 13, 1}, {30, 40, 7}};

std::string nameOf(const Grid& grid, bool solve) {
  return std::to_string(grid.rows) + " x " + std::to_string(grid.cols) + ", seed " +
         std::to_string(grid.seed) + (solve ? ", solved" : "");
}

// Puts the extra options first and --solve after the sizes: format svg for 3 x 4 of seed 1,
// solved, gives -f svg -s 1 3 4 --solve.
std::vector<std::string> argsFor(const Grid& grid, bool solve, std::vector<std::string> more = {}) {
  more.insert(more.end(), {"-s", std::to_string(grid.seed), std::to_string(grid.rows),
                           std::to_string(grid.cols)});
  if (solve) more.push_back("--solve");
  return more;
}

// The unicode picture's cells, row by row, as the text picture spells them; a failure for
// anything but whole lines of "██", two spaces and "··".
std::vector<std::string> unicodeCells(const std::string& picture) {
  std::vector<std::string> rows;
  std::string cells;
  // Moves on by whole cells, whose lengths in bytes differ, so the step is taken in the body.
  for (size_t at = 0; at < picture.size();) {
    if (picture[at] == '\n') {
      rows.push_back(cells);
      cells.clear();
      ++at;
      continue;
    }
    bool known = false;
    // In UTF-8 the three cells take 6, 2 and 4 bytes. None begins another, so the order of trying
    // them does not matter.
    for (const auto& [bytes, cell] :
         {std::pair<std::string, char>{"\u2588\u2588", '*'}, {"  ", ' '}, {"\u00b7\u00b7", '.'}}) {
      if (picture.compare(at, bytes.size(), bytes) == 0) {
        cells.push_back(cell);
        at += bytes.size();
        known = true;
        break;
      }
    }
    // Nothing would move the position past unknown bytes, so the reading has to end here.
    if (!known) {
      ADD_FAILURE() << "unknown bytes at " << at << " of the unicode picture";
      return {};
    }
  }
  // A row is added only at its line feed; cells left over belong to a line that was never ended.
  EXPECT_TRUE(cells.empty()) << "the last line has no line feed";
  return rows;
}

// text with every SGR sequence, ESC [ parameters m, taken out.
std::string withoutSgr(const std::string& text) {
  std::string plain;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text.compare(at, 2, "\x1b[") == 0) {
      // The first byte after the parameters must be m. A sequence without parameters counts too,
      // while one with another final letter stays in the text and shows up in the comparison.
      const size_t end = text.find_first_not_of("0123456789;", at + 2);
      if (end != std::string::npos && text[end] == 'm') {
        // Rests on the m, which the loop's own step then passes.
        at = end;
        continue;
      }
    }
    plain.push_back(text[at]);
  }
  return plain;
}

TEST(UnicodePicture, ShowsTheTextPicturesCellsTwoCharactersEach) {
  int64_t stuckSeen = 0;
  for (const Grid& grid : kGrids) {
    // The statistics come on standard error, apart from the picture.
    const std::string stats = runCommand(argsFor(grid, false, {"--stats"})).err;
    // 16 is the length of the label with its colon and space; stoll reads the digits after it and
    // stops at the first other character.
    stuckSeen += std::stoll(stats.substr(stats.find("stuck openings: ") + 16));
    for (const bool solve : {false, true}) {
      SCOPED_TRACE(nameOf(grid, solve));
      const Outcome text = runCommand(argsFor(grid, solve));
      const Outcome unicode = runCommand(argsFor(grid, solve, {"-f", "unicode"}));
      ASSERT_EQ(unicode.status, 0) << unicode.err;
      EXPECT_EQ(unicode.err, "");
      EXPECT_EQ(unicodeCells(unicode.out), cellsOf(text.out));
    }
  }
  // Guards the list of grids: if generation changed so that none had a stuck opening, the
  // comparisons would pass without covering that case.
  EXPECT_GT(stuckSeen, 0) << "the grids must include stuck openings";
  // Both cells are open, at two spaces each.
  EXPECT_EQ(runCommand({"-f", "unicode", "1", "2"}).out, "    \n");
  // Both cells lie on the path, one to a row.
  EXPECT_EQ(runCommand({"-f", "unicode", "--solve", "2", "1"}).out, "\u00b7\u00b7\n\u00b7\u00b7\n");
}

TEST(UnicodePicture, ADialogueAsksFirst) {
  const Outcome run = runCommand({"-s", "7", "-f", "unicode"}, "1 2\n");
  EXPECT_EQ(run.status, 0);
  // The answers are not echoed, so the picture starts on the line of the questions: of the five
  // spaces at the end, one belongs to the question and four are the two open cells.
  EXPECT_EQ(run.out, "# rows? # cols?     \n");
}

// The coloured spans of a picture: each starts with kPathColor and ends with kColorOff, and
// holds only path cells (with the text picture's '|' between them); every path cell is in one.
void expectOnlyThePathColoured(const std::string& picture, const std::string& pathCell,
                               const std::string& between) {
  // Whether the position is inside a span. The branches below try the two colour sequences first,
  // then a path cell, then anything else.
  bool coloured = false;
  for (size_t at = 0; at < picture.size();) {
    if (picture.compare(at, std::string(kPathColor).size(), kPathColor) == 0) {
      ASSERT_FALSE(coloured) << "colour on colour at " << at;
      coloured = true;
      at += std::string(kPathColor).size();
      ASSERT_EQ(picture.compare(at, pathCell.size(), pathCell), 0) << "the span starts on a cell";
    } else if (picture.compare(at, std::string(kColorOff).size(), kColorOff) == 0) {
      ASSERT_TRUE(coloured) << "colour off where none is on, at " << at;
      // Must hold before the subtraction below, which would wrap around for an unsigned position.
      ASSERT_GE(at, pathCell.size());
      ASSERT_EQ(picture.compare(at - pathCell.size(), pathCell.size(), pathCell), 0)
          << "the span ends on a cell";
      coloured = false;
      at += std::string(kColorOff).size();
    } else if (picture.compare(at, pathCell.size(), pathCell) == 0) {
      ASSERT_TRUE(coloured) << "a path cell without colour at " << at;
      at += pathCell.size();
    } else {
      ASSERT_TRUE(!coloured || picture.compare(at, between.size(), between) == 0)
          << "colour on something else than the path at " << at;
      // Both expected sequences are matched above, so an escape byte that gets here starts a
      // different one.
      ASSERT_NE(picture[at], '\x1b') << "another escape sequence at " << at;
      // A single byte, so a block character takes three steps. None of its bytes occurs in the
      // path's dot, so no path cell is found inside it.
      ++at;
    }
  }
  EXPECT_FALSE(coloured) << "the colour stays on at the end";
}

TEST(PathColour, AddsNothingButSgrAroundThePath) {
  const struct {
    const char* format;
    std::string pathCell;
    std::string between;
  } forms[] = {{"text", ".", "|"}, {"unicode", "\u00b7\u00b7", ""}};
  for (const auto& form : forms) {
    for (const Grid& grid : kGrids) {
      SCOPED_TRACE(std::string(form.format) + ", " + nameOf(grid, true));
      // The picture without colour, which the coloured ones must equal once their sequences are
      // taken out.
      const Outcome never = runCommand(argsFor(grid, true, {"-f", form.format, "--color=never"}));
      for (const char* always : {"--color=always", "--color"}) {
        const Outcome coloured = runCommand(argsFor(grid, true, {"-f", form.format, always}));
        ASSERT_EQ(coloured.status, 0) << coloured.err;
        EXPECT_EQ(withoutSgr(coloured.out), never.out) << always;
        // Needed beside the check above, which a run that ignored the option would also pass. Even
        // the 1 x 1 grid has a path cell to colour.
        EXPECT_NE(coloured.out, never.out) << always;
        expectOnlyThePathColoured(coloured.out, form.pathCell, form.between);
      }
      EXPECT_EQ(runCommand(argsFor(grid, false, {"-f", form.format, "--color=always"})).out,
                runCommand(argsFor(grid, false, {"-f", form.format})).out)
          << "no path, no colour";
      // The output of these runs goes to an in-memory file, which is not a terminal.
      EXPECT_EQ(runCommand(argsFor(grid, true, {"-f", form.format})).out, never.out)
          << "a file or a pipe gets no colour by default";
    }
  }
  for (const char* image : {"png", "svg"}) {
    SCOPED_TRACE(image);
    const std::vector<std::string> solved = {"-s", "7", "--solve", "-f", image, "9", "13"};
    std::vector<std::string> coloured = solved;
    coloured.push_back("--color=always");
    // Compares all bytes of the image, so the option must change nothing in it.
    EXPECT_EQ(runCommand(coloured).out, runCommand(solved).out)
        << "images have colours of their own";
  }
}

TEST(PathColour, ByDefaultOnlyOnATerminalNotDumbWithoutNoColor) {
  // Keeps a variable that is not set apart from one set to an empty string: an empty NO_COLOR
  // still allows colour.
  const std::optional<std::string> unset;
  const struct {
    const char* name;
    bool onTerminal;
    const char* color;
    std::optional<std::string> term;
    std::optional<std::string> noColor;
    bool coloured;
  } cases[] = {
      {"a terminal", true, nullptr, "xterm", unset, true},
      {"NO_COLOR empty", true, nullptr, "xterm", "", true},
      {"NO_COLOR set", true, nullptr, "xterm", "1", false},
      {"a dumb terminal", true, nullptr, "dumb", unset, false},
      {"no TERM", true, nullptr, unset, unset, false},
      {"auto as the default", true, "--color=auto", "xterm", unset, true},
      {"never on a terminal", true, "--color=never", "xterm", unset, false},
      {"always on a dumb one", true, "--color=always", "dumb", "1", true},
      {"a pipe", false, nullptr, "xterm", unset, false},
      {"always on a pipe", false, "--color=always", "xterm", unset, true},
  };
  const std::vector<std::string> grid = {"-s", "7", "--solve", "9", "13"};
  for (const auto& row : cases) {
    for (const char* format : {"text", "unicode"}) {
      SCOPED_TRACE(std::string(row.name) + ", " + format);
      std::vector<std::string> args = grid;
      args.insert(args.end(), {"-f", format});
      // A null pointer leaves the option out, which tests the default itself rather than auto
      // asked for by name.
      if (row.color != nullptr) args.push_back(row.color);
      const ProcessResult run =
          runWithEnvironment(args, {{"TERM", row.term}, {"NO_COLOR", row.noColor}}, row.onTerminal);
      EXPECT_EQ(run.status, 0) << run.out;
      EXPECT_EQ(run.out.find('\x1b') != std::string::npos, row.coloured) << run.out;
      std::vector<std::string> plain = grid;
      plain.insert(plain.end(), {"-f", format});
      // Whatever the colouring, taking the sequences out must leave the picture that a run in this
      // process gives.
      EXPECT_EQ(withoutSgr(run.out), runCommand(plain).out);
    }
  }
}

// ---- SVG -------------------------------------------------------------------------------------

// The folder of an executable named name on PATH, or "".
std::string onPath(const std::string& name) {
  // Tries the folders from left to right and returns the first match as folder, slash and name.
  // Without PATH the list is empty and so is the result.
  const char* path = std::getenv("PATH");
  for (std::string folders = path != nullptr ? path : ""; !folders.empty();) {
    // The last folder has no colon after it; the minimum then makes it reach to the end of the
    // string.
    const size_t colon = std::min(folders.find(':'), folders.size());
    const std::string candidate = folders.substr(0, colon) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    // Takes the folder and its colon off the front. After the last folder nothing is left, which
    // ends the loop.
    folders.erase(0, colon + 1);
  }
  return "";
}

// The PNG that rsvg-convert draws of an SVG document, or "" after a failure.
std::string rendered(const std::string& renderer, const std::string& svg) {
  // Lives until the function returns, so the file is still there while the renderer reads it.
  const TempFolder folder("maze-svg");
  const std::string name = folder.path("maze.svg");
  std::ofstream file(name);
  file << svg;
  // Closed before the renderer starts, so that it finds the whole document. A failed write or
  // close leaves the stream false for the check below.
  file.close();
  std::string png;
  if (file) {
    std::FILE* drawn = popen((renderer + " " + name).c_str(), "r");
    char buffer[65536];
    // Appends by count, since a PNG holds zero bytes, and goes on until the renderer closes its
    // output.
    for (size_t got; drawn != nullptr && (got = std::fread(buffer, 1, sizeof buffer, drawn)) > 0;)
      png.append(buffer, got);
    // The exit status is known only from pclose. After a failure the bytes already read are
    // dropped, so half an image is not taken for a result. A pipe that did not open is not closed.
    if (drawn == nullptr || pclose(drawn) != 0) png.clear();
  }
  return png;
}

TEST(SvgImage, ARendererDrawsEachCellAsASquareOfItsColour) {
  const std::string renderer = onPath("rsvg-convert");
  if (renderer.empty()) {
    // CI installs it (.ci/run); there the test must not pass by skipping.
    if (std::getenv("CI") != nullptr) FAIL() << "rsvg-convert (librsvg2-bin) is not installed";
    GTEST_SKIP() << "rsvg-convert is not installed here (Debian's librsvg2-bin)";
  }
  // Scales from 1, where a cell is a single pixel, to 64, on square, long and tall grids.
  const struct {
    Grid grid;
    int32_t scale;
  } cases[] = {{{1, 1, 7}, 1},   {{1, 2, 7}, 3},  {{2, 1, 7}, 2},  {{3, 3, 7}, 4},
               {{7, 9, 7}, 1},   {{13, 5, 3}, 3}, {{40, 1, 7}, 2}, {{1, 300, 9}, 2},
               {{30, 40, 7}, 5}, {{9, 13, 1}, 64}};
  for (const auto& row : cases) {
    for (const bool solve : {false, true}) {
      SCOPED_TRACE(nameOf(row.grid, solve) + ", scale " + std::to_string(row.scale));
      const Outcome text = runCommand(argsFor(row.grid, solve));
      const Outcome svg = runCommand(
          argsFor(row.grid, solve, {"-f", "svg", "--scale=" + std::to_string(row.scale)}));
      ASSERT_EQ(svg.status, 0) << svg.err;
      const std::string png = rendered(renderer, svg.out);
      ASSERT_FALSE(png.empty()) << "rsvg-convert could not draw it";
      // The text picture of the same grid is the reference: each of its cells stands for scale x
      // scale pixels.
      expectImageShowsCells(decoded(png), cellsOf(text.out), row.scale);
    }
  }
}

// The runs of cells picked by drawn in the rows of a text picture.
template <class Drawn>
size_t runsIn(const std::vector<std::string>& rows, Drawn drawn) {
  // A run is counted at its first cell, one with no drawn cell to its left: the row "**.*" has two
  // runs of '*'. Each row starts afresh, so no run goes on into the next.
  size_t runs = 0;
  for (const std::string& row : rows)
    for (size_t c = 0; c < row.size(); ++c) runs += drawn(row[c]) && (c == 0 || !drawn(row[c - 1]));
  return runs;
}

TEST(SvgImage, IsARectangleARunAndAPathARow) {
  const std::vector<std::string> grid = {"-s", "7", "--solve", "300", "300"};
  const std::vector<std::string> cells = cellsOf(runCommand(grid).out);
  std::vector<std::string> asSvg = grid;
  asSvg.insert(asSvg.end(), {"-f", "svg"});
  const std::string svg = runCommand(asSvg).out;
  const auto count = [&](const std::string& what) {
    size_t found = 0;
    // Searches on from one past each find, so every place where the text occurs is counted.
    for (size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) ++found;
    return found;
  };
  // A search backwards from position 0 can match only at the start of the document.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_NE(svg.find(" version=\"1.1\" width=\"1800\" height=\"1800\""), std::string::npos)
      << "300 cells at the default scale, 6";
  // In SVG path data z closes a shape, so there must be one closed shape for each run of walls or
  // of path cells. The count covers the whole document, so no other z may occur in it.
  EXPECT_EQ(count("z"), runsIn(cells, [](char c) { return c == '*'; }) +
                            runsIn(cells, [](char c) { return c == '.'; }));
  // At most one element for the walls and one for the path in each row, here 600, however many
  // runs the rows have.
  EXPECT_LE(count("<path"), 2 * cells.size());
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

TEST(SvgImage, RefusesGridsTooLargeForViewers) {
  // Cases on both sides of each limit. 2000 x 2001 has 2000 cells too many; 512 cells at scale 64
  // make 32768 units, one too many, where 511 make 32704. 1 x 4000000 keeps to the cell limit but
  // fails on its side.
  const struct {
    int32_t rows;
    int32_t cols;
    int32_t scale;
    bool fits;
  } cases[] = {{2000, 2000, 1, true}, {2000, 2001, 1, false}, {1, 32767, 1, true},
               {1, 32768, 1, false},  {511, 1, 64, true},     {512, 1, 64, false},
               {1, 4000000, 1, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols) + " at " +
                 std::to_string(row.scale));
    EXPECT_EQ(fitsSvg(row.rows, row.cols, row.scale), row.fits);
  }
  // 9000000 cells are too many at any scale. No scale is given, and the message names 1, not the 6
  // of the smaller grid above.
  const Outcome run = runCommand({"-f", "svg", "3000", "3000"});
  EXPECT_EQ(run.status, 1);
  // Refused before anything is written, so standard output stays empty.
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "maze: too large for SVG: 3000 x 3000 cells at scale 1 (at most 4000000 cells and "
            "32767 units a side); use -f png\n");
}

}  // namespace
}  // namespace maze::testing
