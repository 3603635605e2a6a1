// The Python module `maze`: the library's mazes as numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "maze/maze.h"

namespace py = pybind11;
using namespace pybind11::literals;

namespace {

// A Python integer (anything with __index__) as a C++ one, or ValueError outside low .. high.
int64_t integerOf(const py::handle& value, const char* noun, int64_t low, int64_t high) {
  // PyNumber_Index takes a numpy integer as readily as a Python int but raises TypeError for a
  // float. It gives a new reference, hence the steal: borrowing it would leak one object a call.
  const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // An integer beyond 64 bits raises nothing here: it sets overflow to 1 or -1 and gives -1, so
  // the range check below can refuse it with the same ValueError as any other value out of range.
  const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  // -1 is also a legitimate value, so only a pending Python error tells a failure from it.
  if (number == -1 && PyErr_Occurred()) throw py::error_already_set();
  // The message prints index rather than number, because after an overflow number is just -1;
  // 2**70 is thus shown with all its digits.
  if (overflow != 0 || number < low || number > high)
    throw py::value_error("invalid " + std::string(noun) + ": " +
                          py::str(index).cast<std::string>() + " (" + std::to_string(low) + " to " +
                          std::to_string(high) + ")");
  return number;
}

// Bounds one side alone. The product of the two sides is left to mazeOf for a caller's grid and to
// the library for a new maze, whose std::invalid_argument pybind11 turns into ValueError.
int32_t sizeOf(const py::handle& value, const char* noun) {
  return static_cast<int32_t>(integerOf(value, noun, 1, maze::kMaxCells));
}

// The check is made in 64 bits before the cast, so 4294967296 raises ValueError instead of
// wrapping round to seed 0.
uint32_t seedOf(const py::handle& value) {
  return static_cast<uint32_t>(integerOf(value, "seed", 0, UINT32_MAX));
}

// None is the current second, as the program takes it.
uint32_t seedOrNow(const py::object& seed) {
  return seed.is_none() ? static_cast<uint32_t>(std::time(nullptr)) : seedOf(seed);
}

// 0 is let through as it is: the library reads it as its own choice of thread count.
int threadsOf(const py::handle& value) {
  return static_cast<int>(integerOf(value, "number of threads", 0, INT_MAX));
}

// An array that owns the maze it shows, (rows, cols) uint8.
py::array_t<uint8_t> arrayOf(std::unique_ptr<maze::Maze> owned) {
  // Taken before release() empties owned; the shape and the data pointer below are read through
  // it.
  const maze::Maze* maze = owned.get();
  // The capsule becomes the array's base object, so the maze is deleted only when the last array
  // or view that refers to it is gone.
  const py::capsule owner(owned.release(),
                          [](void* held) { delete static_cast<maze::Maze*>(held); });
  // Giving a base makes pybind11 wrap the maze's own bytes instead of copying them. The strides
  // follow the row-major layout: for 20 x 40 they are (40, 1), so cell (2, 3) is at byte 83.
  return py::array_t<uint8_t>({py::ssize_t{maze->rows()}, py::ssize_t{maze->cols()}},
                              {py::ssize_t{maze->cols()}, py::ssize_t{1}}, maze->cells().data(),
                              owner);
}

// Any 2-D array-like as a grid: 0 a wall, anything else open.
maze::Maze mazeOf(const py::handle& grid) {
  const py::module_ numpy = py::module_::import("numpy");
  const py::array array = numpy.attr("asarray")(grid);
  if (array.ndim() != 2)
    throw py::value_error("grid must have 2 dimensions, (rows, cols); it has " +
                          std::to_string(array.ndim()));
  // Going through sizeOf refuses an empty dimension with ValueError, which also keeps cols from
  // being 0 in the division below.
  const int32_t rows = sizeOf(py::int_(array.shape(0)), "number of rows");
  const int32_t cols = sizeOf(py::int_(array.shape(1)), "number of columns");
  // Dividing avoids the 32-bit overflow that rows * cols could run into. With 20000 columns the
  // quotient is 10737, so 10737 rows pass and 10738 are refused.
  if (rows > maze::kMaxCells / cols)
    throw py::value_error("too many cells: " + std::to_string(rows) + " x " + std::to_string(cols) +
                          " (at most " + std::to_string(maze::kMaxCells) + ")");
  // Comparing with 0 comes before the narrowing to uint8, as a direct conversion would turn 256 or
  // 0.5 into 0, a wall. The contiguous copy puts a transposed or sliced array into the row-major
  // order that Maze expects.
  const auto open = numpy
                        .attr("ascontiguousarray")(numpy.attr("not_equal")(array, 0),
                                                   "dtype"_a = numpy.attr("uint8"))
                        .cast<py::array_t<uint8_t, py::array::c_style>>();
  const uint8_t* cells = open.data();
  // The cells are copied into the Maze, so work done later without the GIL doesn't depend on an
  // array that other Python threads may change.
  return maze::Maze(rows, cols, std::vector<uint8_t>(cells, cells + open.size()));
}

// None, or (row, col) pairs as solve() gives them.
maze::Path pathOf(const py::object& solution) {
  maze::Path path;
  if (solution.is_none()) return path;
  const py::module_ numpy = py::module_::import("numpy");
  const py::array array = numpy.attr("asarray")(solution, "dtype"_a = numpy.attr("int64"));
  // Must come before the shape check: an empty list becomes an array of shape (0,), which that
  // check would refuse, while an empty solution just means no path.
  if (array.size() == 0) return path;
  if (array.ndim() != 2 || array.shape(1) != 2)
    throw py::value_error("solution must be (row, col) pairs, of shape (length, 2)");
  // Contiguous row-major pairs are what makes the flat indexing below right: pair i is at values[2
  // * i] and values[2 * i + 1].
  const auto pairs = numpy.attr("ascontiguousarray")(array).cast<py::array_t<int64_t>>();
  const int64_t* values = pairs.data();
  path.reserve(static_cast<size_t>(pairs.shape(0)));
  for (py::ssize_t i = 0; i < pairs.shape(0); ++i) {
    const int64_t row = values[2 * i];
    const int64_t col = values[2 * i + 1];
    // Guards the narrowing below, without which row 4294967296 would turn into row 0. The grid's
    // real bounds aren't known here; that the cells are open cells of the grid is a condition of
    // the library's picture functions.
    if (row < 0 || row > INT32_MAX || col < 0 || col > INT32_MAX)
      throw py::value_error("the solution's cell (" + std::to_string(row) + ", " +
                            std::to_string(col) + ") is not a cell of the grid");
    path.push_back({static_cast<int32_t>(row), static_cast<int32_t>(col)});
  }
  return path;
}

// Every argument is converted while the GIL is still held, since the conversions call into Python;
// the library then gets plain C++ values only.
py::array_t<uint8_t> generate(const py::object& rowsArg, const py::object& colsArg,
                              const py::object& seedArg, const py::object& threadsArg) {
  const int32_t rows = sizeOf(rowsArg, "number of rows");
  const int32_t cols = sizeOf(colsArg, "number of columns");
  const uint32_t seed = seedOrNow(seedArg);
  const int threads = threadsOf(threadsArg);
  std::unique_ptr<maze::Maze> made;
  {
    // The guard takes the GIL back at the end of the block, also when generate throws, so the
    // exception is translated to a Python one with the GIL held.
    const py::gil_scoped_release released;
    // The maze is put on the heap because arrayOf hands its address to a capsule that outlives
    // this call.
    made = std::make_unique<maze::Maze>(maze::generate(rows, cols, seed, threads));
  }
  return arrayOf(std::move(made));
}

py::array_t<uint8_t> generateMany(const py::object& rowsArg, const py::object& colsArg,
                                  const py::iterable& seedsArg, const py::object& threadsArg) {
  const int32_t rows = sizeOf(rowsArg, "number of rows");
  const int32_t cols = sizeOf(colsArg, "number of columns");
  const int threads = threadsOf(threadsArg);
  std::vector<uint32_t> seeds;
  // Collected first because the iterable may be a generator with no length, and the array's shape
  // needs the count. A bad seed also raises before any maze is made.
  for (const py::handle seed : seedsArg) seeds.push_back(seedOf(seed));
  py::array_t<uint8_t> mazes(
      {static_cast<py::ssize_t>(seeds.size()), py::ssize_t{rows}, py::ssize_t{cols}});
  // The pointer is fetched while the GIL is held. The mazes are written straight into the array:
  // with 3 seeds of 20 x 40 the span is 2400 bytes and maze 1 starts at byte 800.
  const std::span<uint8_t> cells(mazes.mutable_data(), static_cast<size_t>(mazes.size()));
  {
    const py::gil_scoped_release released;
    maze::generateMany(rows, cols, seeds, cells, threads);
  }
  return mazes;
}

py::array_t<int32_t> solve(const py::object& grid) {
  const maze::Maze maze = mazeOf(grid);
  maze::Path path;
  {
    const py::gil_scoped_release released;
    path = maze::solve(maze);
  }
  // An unreachable last cell gives an empty path and so shape (0, 2), which pathOf accepts back as
  // no path.
  py::array_t<int32_t> pairs({static_cast<py::ssize_t>(path.size()), py::ssize_t{2}});
  int32_t* values = pairs.mutable_data();
  for (size_t i = 0; i < path.size(); ++i) {
    values[2 * i] = path[i].row;
    values[2 * i + 1] = path[i].col;
  }
  return pairs;
}

// A picture of the library's, made with the GIL released.
template <class Picture>
std::string pictureOf(Picture picture) {
  // The result is built before this guard is destroyed, and the callers convert it to a Python
  // object only after the GIL is back. The callable must therefore touch no Python object; those
  // passed here use only a Maze, a Path and plain values.
  const py::gil_scoped_release released;
  return picture();
}

py::str toText(const py::object& grid, const py::object& solution, bool color) {
  const maze::Maze maze = mazeOf(grid);
  const maze::Path path = pathOf(solution);
  return py::str(pictureOf([&] { return maze::toText(maze, path, color); }));
}

py::str toUnicode(const py::object& grid, const py::object& solution, bool color) {
  const maze::Maze maze = mazeOf(grid);
  const maze::Path path = pathOf(solution);
  // py::str decodes the UTF-8, so a wall's 6 bytes become 2 characters in Python.
  return py::str(pictureOf([&] { return maze::toUnicode(maze, path, color); }));
}

// Only makes sure that the value fits in 32 bits; the upper limit of 64 is the library's to
// enforce, and its std::invalid_argument also reaches Python as ValueError.
int32_t scaleOf(const py::object& value) {
  return static_cast<int32_t>(integerOf(value, "scale", 0, INT32_MAX));
}

py::str toSvg(const py::object& grid, const py::object& solution, const py::object& scaleArg) {
  const maze::Maze maze = mazeOf(grid);
  const maze::Path path = pathOf(solution);
  const int32_t scale = scaleOf(scaleArg);
  return py::str(pictureOf([&] { return maze::toSvg(maze, path, scale); }));
}

py::object toPng(const py::object& grid, const py::object& file, const py::object& solution,
                 const py::object& scaleArg) {
  const maze::Maze maze = mazeOf(grid);
  const maze::Path path = pathOf(solution);
  const int32_t scale = scaleOf(scaleArg);
  // Given as bytes, not str, because PNG data isn't UTF-8 text.
  if (file.is_none()) return py::bytes(pictureOf([&] { return maze::toPng(maze, path, scale); }));
  // fsdecode accepts str, bytes and os.PathLike alike and gives a str, which also serves as the
  // file name in the OSError below.
  const py::object fileName = py::module_::import("os").attr("fsdecode")(file);
  const auto name = fileName.cast<std::string>();
  // Carries the error code out of the block below, since a Python exception can't be set while the
  // GIL is released.
  std::optional<int> cause;
  {
    const py::gil_scoped_release released;
    try {
      maze::writePng(maze, name, path, scale);
    } catch (const std::system_error& failure) {
      cause = failure.code().value();
    }
  }
  if (cause) {
    // Set only now because taking the GIL back may change errno, which the next call reads to
    // choose the exception: ENOENT, for one, gives FileNotFoundError.
    errno = *cause;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, fileName.ptr());
    // Picks up the Python error just set and carries it through the C++ frames to pybind11, which
    // raises it in the caller.
    throw py::error_already_set();
  }
  return py::none();
}

}  // namespace

// The name given here has to match the name of the built extension file, or the import fails.
PYBIND11_MODULE(maze, module) {
  module.doc() = R"(Random mazes on a grid of cells, as the maze program makes them.

A maze is a numpy array of shape (rows, cols) and dtype uint8: 1 for an open cell, 0 for a wall.
Open cells that meet edge to edge join the first cell, grid[0, 0], to the last, grid[-1, -1].
The maze of a size and seed is the one that `maze --seed=SEED ROWS COLS` prints, on any number
of threads. Every function lets other Python threads run while it works. A size, seed or
argument out of range raises ValueError; memory that cannot be had, MemoryError.)";
  module.attr("MAX_CELLS") = maze::kMaxCells;

  // The arguments are taken as plain Python objects so that None can reach seedOrNow and bad
  // values get the ValueError texts of integerOf. The names listed here pair with the C++
  // parameters by position.
  module.def("generate", &generate, "rows"_a, "cols"_a, "seed"_a = py::none(), "threads"_a = 0,
             R"(generate(rows, cols, seed=None, threads=0) -> numpy.ndarray

The maze of the program for this size and seed: an array of shape (rows, cols), uint8, 1 open
and 0 wall. rows and cols at least 1, rows * cols at most MAX_CELLS. seed 0 to 4294967295, or
None for the current second, as the program takes it. threads: at most that many threads (0,
one for each CPU that other work leaves free, at least two); the maze is the same for any
number.)");

  module.def("generate_many", &generateMany, "rows"_a, "cols"_a, "seeds"_a, "threads"_a = 0,
             R"(generate_many(rows, cols, seeds, threads=0) -> numpy.ndarray

The mazes of the given seeds (any iterable of integers, a range or an array), all of one size,
as an array of shape (len(seeds), rows, cols): [i] is generate(rows, cols, seeds[i]). Each maze
is made on one thread, as many at once as there are threads (0, one for each CPU).)");

  module.def("solve", &solve, "grid"_a,
             R"(solve(grid) -> numpy.ndarray

The shortest path from the first cell to the last that `maze --solve` marks, as an array of
shape (length, 2) of (row, col), from grid[0, 0] to grid[-1, -1]; of shape (0, 2) when the last
cell cannot be reached. grid: any 2-D array, 0 a wall and anything else open.)");

  module.def("to_text", &toText, "grid"_a, "solution"_a = py::none(), "color"_a = false,
             R"(to_text(grid, solution=None, color=False) -> str

The program's picture of the grid: a line feed, then border lines "+-+...+" around row lines
"|c|c|...|", a wall '*' and an open cell ' '. With a solution (as solve gives it), its cells
show as '.', as `maze --solve` prints them; they must be open cells of the grid. With color,
each run of them in a row is red, as `--color=always` prints it: wrapped in the SGR sequences
"\x1b[31m" and "\x1b[0m", without which the picture is the one without color.)");

  module.def("to_unicode", &toUnicode, "grid"_a, "solution"_a = py::none(), "color"_a = false,
             R"(to_unicode(grid, solution=None, color=False) -> str

The program's picture for a terminal, as `maze -f unicode` prints it: a line a row, two
characters a cell, so that cells look square: a wall "\u2588\u2588" (full blocks), an open cell
two spaces and, with a solution (as solve gives it, open cells of the grid), its cells
"\u00b7\u00b7" (middle dots); no frame, each line ending with a line feed. color as for
to_text.)");

  module.def("to_svg", &toSvg, "grid"_a, "solution"_a = py::none(), "scale"_a = 0,
             R"(to_svg(grid, solution=None, scale=0) -> str

The program's SVG document of the grid, as `maze -f svg` writes it: the picture of to_png (the
same scale and colours) as an SVG 1.1 document of cols * scale by rows * scale user units. At
most 4000000 cells and 32767 units a side, past which viewers take long or cannot draw it
(ValueError); PNG has neither limit.)");

  // The keyword path is the C++ parameter file, the place to write to; the chain of cells to mark
  // is solution.
  module.def("to_png", &toPng, "grid"_a, "path"_a = py::none(), "solution"_a = py::none(),
             "scale"_a = 0,
             R"(to_png(grid, path=None, solution=None, scale=0) -> bytes or None

The program's PNG image of the grid: walls black, open cells white and the cells of solution
(as solve gives it) red, scale x scale pixels a cell (1 to 64, or 0 for the program's choice).
Written to the file path (put in place only once whole; OSError if it cannot be written), or
given back as bytes when path is None.)");
}
