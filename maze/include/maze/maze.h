// maze: the mazes of the maze program, from C++.
//
// A maze is a grid of rows x cols cells, each open or a wall, in which open cells that meet edge
// to edge join the first cell (0, 0) to the last (rows-1, cols-1). generate() makes the maze
// that `maze --seed=SEED ROWS COLS` prints, cell for cell, on any number of threads; toText()
// gives its picture byte for byte, solve() the path of `--solve`, toUnicode(), toPng() and
// toSvg() the pictures of `--format=unicode`, `png` and `svg`. generateMany() makes many small
// mazes at once, one a thread at a time.
//
// Sizes: rows >= 1, cols >= 1 and rows x cols <= kMaxCells. A size outside these, or any other
// argument outside what a function states, throws std::invalid_argument; memory that cannot be
// had throws std::bad_alloc. Every function may be called from several threads at once on
// different or const arguments.
//
//   #include <maze/maze.h>
//
//   maze::Maze m = maze::generate(20, 40, 7);     // as `maze -s 7 20 40`
//   std::string picture = maze::toText(m, maze::solve(m));
//   bool open = m.isOpen(0, 0);                   // true: the first cell is always open
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace maze {

// The largest grid served: the draw budget of an opening, 10 x rows x cols, is a signed 32-bit
// value.
inline constexpr int32_t kMaxCells = 214748364;

// A grid of cells that owns them: rows x cols bytes in row-major order, cell (r, c) at
// r x cols + c, 1 for an open cell and 0 for a wall.
class Maze {
 public:
  // A grid of the caller's own: cells holds rows x cols values, row-major, 0 a wall and any other
  // value open (kept as 1). The seed is only kept.
  Maze(int32_t rows, int32_t cols, std::vector<uint8_t> cells, uint32_t seed = 0);

  int32_t rows() const noexcept { return rows_; }
  int32_t cols() const noexcept { return cols_; }
  // The seed it was made from.
  uint32_t seed() const noexcept { return seed_; }
  // Throws std::out_of_range outside the grid.
  bool isOpen(int32_t row, int32_t col) const;
  // Every cell, row-major, each 0 or 1.
  std::span<const uint8_t> cells() const noexcept { return cells_; }

  friend bool operator==(const Maze&, const Maze&) = default;

 private:
  int32_t rows_;
  int32_t cols_;
  uint32_t seed_;
  std::vector<uint8_t> cells_;
};

// The maze of the program for this size and seed. threads: at most that many threads (0: as the
// program takes by default, one for each CPU that the process may run on and other work leaves
// free, at least two; never more than those CPUs); the maze is the same for any number.
Maze generate(int32_t rows, int32_t cols, uint32_t seed, int threads = 0);

// Many mazes of one size, each made on one thread, as many at once as there are threads (0: one
// for each CPU). A thread that is free takes the next seed, so a slow one holds up only its own
// maze; threads that cannot be started are done without.
//
// The mazes of seeds firstSeed, firstSeed + 1, ... (count of them, past 4294967295 going on from
// 0), handed to each in seed order, one at a time, on the calling thread. An exception that each
// throws stops the work and comes out of generateMany. count >= 0.
void generateMany(int32_t rows, int32_t cols, uint32_t firstSeed, int64_t count,
                  const std::function<void(const Maze&)>& each, int threads = 0);
// The mazes of seeds[i] into cells: maze i takes the rows x cols bytes from i x rows x cols on,
// as Maze::cells() holds them. cells.size() == seeds.size() x rows x cols.
void generateMany(int32_t rows, int32_t cols, std::span<const uint32_t> seeds,
                  std::span<uint8_t> cells, int threads = 0);

// A cell of the grid.
struct Cell {
  int32_t row;
  int32_t col;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// A chain of open cells, each meeting the one before edge to edge.
using Path = std::vector<Cell>;

// The shortest path from the first cell to the last that `maze --solve` marks, both ends
// included: of the shortest ones, each cell is reached from the first cell, in the order up,
// down, left, right, that reaches it. Empty when the last cell cannot be reached.
Path solve(const Maze& maze);

// The program's picture: a line feed, then 2 x rows + 1 lines of 2 x cols + 1 characters, border
// lines "+-+-...+" around row lines "|c|c|...|" where a wall shows as '*', an open cell as ' ',
// and a cell of path as '.'. The cells of path must be open cells of the grid. With color, as
// `--color=always` prints it: each run of path cells in a row is wrapped in the SGR sequences
// "\x1b[31m" (red) and "\x1b[0m", from its first '.' to its last; with those removed, the
// picture is the one without colour.
std::string toText(const Maze& maze, const Path& path = {}, bool color = false);

// The program's picture for a terminal, as `maze -f unicode` prints it: a line a row, two
// characters a cell, so that cells look square: a wall "\u2588\u2588" (full blocks), an open
// cell two spaces and a cell of path "\u00b7\u00b7" (middle dots); UTF-8, no frame, each line
// ending with a line feed. The cells of path must be open cells; color as for toText.
std::string toUnicode(const Maze& maze, const Path& path = {}, bool color = false);

// The program's PNG image: a palette image of cols x scale by rows x scale pixels, walls black,
// open cells white and the cells of path (which must be open cells) red; 1 bit a pixel, 2 with
// a path. scale 1 to 64 pixels a cell, or 0 for the program's choice (the longer side about 1000
// to 2000 pixels, one pixel a cell on larger grids); at most 1000000 pixels a side and 2^28 in
// all, which is what common decoders and viewers take.
std::string toPng(const Maze& maze, const Path& path = {}, int32_t scale = 0);

// The program's SVG document, as `maze -f svg` writes it: the picture of toPng (the same scale
// and colours) as an SVG 1.1 document of cols x scale by rows x scale user units, each row's
// runs of walls and of path cells drawn as one shape. At most 4000000 cells and 32767 units a
// side, past which viewers take long or cannot draw it; PNG has neither limit.
std::string toSvg(const Maze& maze, const Path& path = {}, int32_t scale = 0);

// The same image into a file, written beside it and put in its place only once whole, as the
// program's --output does. Throws std::system_error when the file cannot be written.
void writePng(const Maze& maze, const std::string& fileName, const Path& path = {},
              int32_t scale = 0);

}  // namespace maze
