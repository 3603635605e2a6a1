// The plain program, as a process of its own: the step-by-step generator of the test support and
// its character-by-character printout, so that whole runs of the program can be timed beside it
// (bench/whole_runs.sh). Usage: maze_plain SEED ROWS COLS; the maze goes to standard output.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "maze/glibc_random.h"
#include "plain_model.h"

namespace {

std::optional<int32_t> wholeNumber(const char* text) {
  int32_t value = 0;
  const char* const end = text + std::strlen(text);
  const auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc{} || at != end || value < 1) return std::nullopt;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<int32_t> seed = argc == 4 ? wholeNumber(argv[1]) : std::nullopt;
  const std::optional<int32_t> rows = argc == 4 ? wholeNumber(argv[2]) : std::nullopt;
  const std::optional<int32_t> cols = argc == 4 ? wholeNumber(argv[3]) : std::nullopt;
  if (!seed || !rows || !cols || int64_t{*rows} * *cols > 214748364) {
    std::fputs("usage: maze_plain SEED ROWS COLS (each at least 1, at most 214748364 cells)\n",
               stderr);
    return 1;
  }
  maze::testing::Maze maze(*rows, *cols);
  maze::GlibcRandom draws(static_cast<uint32_t>(*seed));
  maze::testing::plainGenerate(maze, draws);
  maze::testing::plainPrint(maze, stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fputs("maze_plain: write error\n", stderr);
    return 1;
  }
  return 0;
}
