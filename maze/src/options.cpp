/*
 * Turns the command line into an Options value and tells the caller whether to run, stop after an
 * answer, or stop on a usage error. A getopt_long loop sends each option to its case, where
 * arguments are converted to a number in a range or looked up by name, and the first bad one ends
 * the parse with a message on err. Checks that depend on several arguments wait until the loop is
 * over. Sizes are only counted here and handed on as text, so a run outcome does not mean that
 * they are valid numbers.
 */
#include "maze/options.h"

#include <getopt.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "maze/reply.h"

namespace maze {

namespace {

// Printed as it stands by --help. The limits in it are typed by hand, so a change to the range of
// --scale or to kMaxThreads has to be made here too.
constexpr const char* kUsage = R"(Usage: maze [OPTION]... [ROWS COLS]
Generate a random maze of ROWS x COLS cells and print it as a text picture.

With no ROWS and COLS, ask for them ("# rows? ", "# cols? ") and, at a
terminal, wait for a key after the maze. With them, print the picture alone.

  -s, --seed=N        seed the draws with N (0 to 4294967295) instead of the
                        current second; the maze is the one that the questions
                        give in second N
  -o, --output=FILE   write the picture to FILE, replaced only once complete;
                        '-' is standard output
      --stats         after the maze, write its counts and times on standard
                        error
      --solve         mark one shortest path from the first cell to the last
                        with '.'
  -f, --format=FMT    text (the default); unicode: a line a row, two
                        characters a cell, walls as blocks; png or svg: an
                        image
      --color[=WHEN]  the path in red with --solve, for text and unicode:
                        auto (the default: on a terminal), always or never
      --scale=K       for png and svg, K x K pixels a cell (1 to 64); by
                        default about 1000 to 2000 pixels on the longer side
                        where the grid allows
      --threads=N     generate on up to N threads (1 to 1024), and no more
                        than the CPUs that the program may run on (by default
                        those that other work leaves free, at least two); the
                        same maze for any N
  -h, --help          show this help and exit
      --version       show the version and exit

Every number here is written in decimal digits, after one '+' or '-' or none,
with no blanks; a size is at least 1, a grid has at most 214748364 cells. An
image has at most 1000000 pixels a side and 268435456 in all.
Exit status: 0 when the maze was written, 1 when it could not be.
)";

// Codes for options with no short letter. They start at 256, above any character value, so they
// cannot collide with 's', 'o', 'f' and 'h' or with the ':' and '?' that getopt_long returns.
enum LongOnly : int { kStats = 256, kSolve, kScale, kThreads, kVersion, kColor };

// With a null flag pointer, getopt_long returns the last field, which the switch in parseOptions
// tests. It also accepts an unambiguous prefix, such as --th=4 for --threads=4, so a new name can
// make a shortened one ambiguous. The entry of zeros ends the table.
constexpr option kOptions[] = {
    {"seed", required_argument, nullptr, 's'},
    {"output", required_argument, nullptr, 'o'},
    {"stats", no_argument, nullptr, kStats},
    {"solve", no_argument, nullptr, kSolve},
    {"format", required_argument, nullptr, 'f'},
    {"scale", required_argument, nullptr, kScale},
    {"color", optional_argument, nullptr, kColor},
    {"threads", required_argument, nullptr, kThreads},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// A number of the command line within [low, high]: decimal digits after one '+' or '-' or none,
// and nothing else (no blanks, no other base), as the sizes are read (maze/reply.h).
template <class T>
std::optional<T> numberIn(const char* text, T low, T high) {
  const bool negative = *text == '-';
  const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
  if (*digits < '0' || *digits > '9') return std::nullopt;  // from_chars would take a second sign
  const char* last = digits + std::strlen(digits);
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(digits, last, magnitude);
  // Stopping before the last character rejects "12x", and a number too large for 64 bits comes
  // back as an error. The bound at INT64_MAX keeps the conversion and the negation below from
  // overflowing.
  if (error != std::errc() || end != last || magnitude > uint64_t{INT64_MAX}) return std::nullopt;
  const int64_t value =
      negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  // The range is tested in 64 bits, before narrowing: 4294967296 as a seed is refused here, where
  // a cast to uint32_t first would have turned it into 0. "-0" passes as 0.
  if (value < static_cast<int64_t>(low) || value > static_cast<int64_t>(high)) return std::nullopt;
  return static_cast<T>(value);
}

// Whether a picture of this format is drawn in pixels, so that --scale means something.
bool takesScale(Format format) { return format == Format::png || format == Format::svg; }

// The whole name must match, in lower case: "PNG" or "uni" gives nullopt. The error message in
// parseOptions lists the same names and has to follow this table.
std::optional<Format> formatNamed(const char* name) {
  const struct {
    const char* name;
    Format format;
  } formats[] = {{"text", Format::text},
                 {"unicode", Format::unicode},
                 {"png", Format::png},
                 {"svg", Format::svg}};
  for (const auto& entry : formats)
    if (std::strcmp(name, entry.name) == 0) return entry.format;
  return std::nullopt;
}

std::optional<Color> colorNamed(const char* name) {
  const struct {
    const char* name;
    Color color;
  } colors[] = {{"auto", Color::automatic}, {"always", Color::always}, {"never", Color::never}};
  for (const auto& entry : colors)
    if (std::strcmp(name, entry.name) == 0) return entry.color;
  return std::nullopt;
}

// Returns the outcome so that a caller can report and leave in one statement. The message goes
// through %s, so a percent sign in a user's argument is printed, not interpreted.
ParseOutcome usageError(std::FILE* err, const std::string& what) {
  std::fprintf(err, "maze: %s\nTry 'maze --help' for more information.\n", what.c_str());
  return ParseOutcome::usage;
}

}  // namespace

// Options are stored as they are met, so a repeated one takes its last value, and a usage error
// leaves the earlier ones set. Nothing is reset first: operands are appended to those already in
// options.
ParseOutcome parseOptions(int argc, char* const* argv, Options& options, std::FILE* out,
                          std::FILE* err) {
  optind = 0;  // a fresh scan, for every call
  opterr = 0;  // the messages are written here, in the program's own form
  for (;;) {
    // The leading ':' makes a missing argument come back as ':' instead of '?', which gives it a
    // message of its own.
    const int option = getopt_long(argc, argv, ":s:o:f:h", kOptions, nullptr);
    if (option == -1) break;
    switch (option) {
      case 's':
        options.seed = numberIn<uint32_t>(optarg, 0, UINT32_MAX);
        if (!options.seed) return usageError(err, "invalid seed: " + quoted(optarg));
        break;
      case 'o':
        if (*optarg == '\0') return usageError(err, "invalid output file: ''");
        if (std::strcmp(optarg, "-") == 0) {
          options.output.reset();  // standard output, as with no -o
        } else {
          options.output = optarg;
        }
        break;
      case kStats:
        options.stats = true;
        break;
      case kSolve:
        options.solve = true;
        break;
      case 'f':
        if (const std::optional<Format> format = formatNamed(optarg)) {
          options.format = *format;
        } else {
          return usageError(err,
                            "invalid format: " + quoted(optarg) + " (text, unicode, png or svg)");
        }
        break;
      case kColor:
        // A bare --color is --color=always, as in the GNU tools.
        if (const std::optional<Color> color = colorNamed(optarg != nullptr ? optarg : "always")) {
          options.color = *color;
        } else {
          return usageError(
              err, "invalid argument " + quoted(optarg) + " for '--color' (auto, always or never)");
        }
        break;
      case kScale:
        options.scale = numberIn<int32_t>(optarg, 1, 64);
        if (!options.scale)
          return usageError(err, "invalid scale: " + quoted(optarg) + " (1 to 64)");
        break;
      case kThreads:
        options.threads = numberIn<int32_t>(optarg, 1, kMaxThreads);
        if (!options.threads)
          return usageError(err, "invalid number of threads: " + quoted(optarg) + " (1 to " +
                                     std::to_string(kMaxThreads) + ")");
        break;
      case 'h':
        std::fputs(kUsage, out);
        return ParseOutcome::done;
      case kVersion:
        // MAZE_VERSION has to be a string literal, since it is joined to its neighbours at compile
        // time.
        std::fputs("maze " MAZE_VERSION "\n", out);
        return ParseOutcome::done;
      case ':':
        return usageError(err, "option " + quoted(argv[optind - 1]) + " needs an argument");
      default: {
        // An unknown option, or a long one given an argument that it does not take.
        const char* given = argv[optind - 1];
        if (std::strncmp(given, "--", 2) == 0)
          return usageError(err, "unrecognized option " + quoted(given));
        return usageError(err,
                          "invalid option -- " + quoted(std::string(1, static_cast<char>(optopt))));
      }
    }
  }
  // Tested after the loop because the format may come later, as in "--scale=4 -f png".
  if (options.scale && !takesScale(options.format))
    return usageError(err, "option '--scale' is for images only (-f png or -f svg)");
  // getopt_long has moved the operands behind the options by now, so "3 4 --solve" works like
  // "--solve 3 4".
  for (int k = optind; k < argc; ++k) options.operands.emplace_back(argv[k]);
  if (options.operands.size() == 1)
    return usageError(err, "missing number of cols after " + quoted(options.operands[0]));
  if (options.operands.size() > 2)
    return usageError(err, "extra operand " + quoted(options.operands[2]));
  return ParseOutcome::run;
}

}  // namespace maze
