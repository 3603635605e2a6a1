// The command line: maze [OPTION]... [ROWS COLS]
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace maze {

enum class Format { text, unicode, png, svg };

// When the path is drawn in colour (--color=WHEN), as the GNU tools spell it.
enum class Color { automatic, always, never };

struct Options {
  std::optional<uint32_t> seed;       // else the current second
  std::optional<std::string> output;  // else standard output
  bool stats = false;                 // counts and times on standard error
  bool solve = false;                 // marks a shortest path
  Format format = Format::text;
  std::optional<int32_t> scale;       // pixels (units) a cell, for png and svg; else chosen
  Color color = Color::automatic;     // the path in colour, in the text and unicode forms
  std::optional<int32_t> threads;     // threads the generation may use; else one a CPU
  std::vector<std::string> operands;  // ROWS COLS, or none for the dialogue
};

// The most threads that --threads takes.
inline constexpr int32_t kMaxThreads = 1024;

enum class ParseOutcome {
  run,    // options holds what to do
  done,   // --help or --version was answered on out: exit 0
  usage,  // a usage error was reported on err: exit 1
};

// Reads the options and operands with getopt_long (which it resets first). On a usage error
// writes "maze: what went wrong" and "Try 'maze --help' for more information." on err.
ParseOutcome parseOptions(int argc, char* const* argv, Options& options, std::FILE* out,
                          std::FILE* err);

}  // namespace maze
