// Arbitrary bytes as a command line and the replies of the dialogue: the bytes before the first
// NUL, if there is one, are the arguments (split at spaces), the rest is standard input. Every
// run either prints a sound maze (or the help or the version) with status 0, or refuses with one
// line on stderr (two for a usage error) and status 1. Grids above kCellCap cells, and runs that
// would write a file or any picture but the text one, are passed over; colour (--color) only
// where asked for, and taken out it leaves a sound maze.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "maze/options.h"
#include "maze/printout.h"
#include "maze/program.h"
#include "maze/reply.h"
#include "memory_file.h"

namespace {

constexpr int64_t kCellCap = 1024;

struct Input {
  std::vector<std::string> args;  // argv[1..]
  std::vector<char> text;         // standard input, with one spare byte for fmemopen
  size_t size = 0;

  Input(const uint8_t* data, size_t bytes) {
    const auto* end = data + bytes;
    const auto* nul = std::find(data, end, uint8_t{0});
    const uint8_t* first = data;
    if (nul != end) {
      std::string line(data, nul);
      for (size_t at = 0; at <= line.size();) {
        const size_t space = std::min(line.find(' ', at), line.size());
        args.push_back(line.substr(at, space - at));
        at = space + 1;
      }
      first = nul + 1;
    }
    text.assign(first, end);
    size = text.size();
    text.push_back('\0');
  }

  std::FILE* reader() {
    std::FILE* in = fmemopen(text.data(), size == 0 ? 1 : size, "r");
    if (size == 0) std::fgetc(in);  // the stand-in byte is not input
    return in;
  }

  std::vector<char*> argv() {
    std::vector<char*> pointers{const_cast<char*>("maze")};
    for (std::string& arg : args) pointers.push_back(arg.data());
    pointers.push_back(nullptr);
    return pointers;
  }
};

int64_t cellsOf(const maze::Reply& rows, const maze::Reply& cols) {
  if (rows.status != maze::ReplyStatus::ok || cols.status != maze::ReplyStatus::ok) return 0;
  return int64_t{rows.value} * cols.value;
}

// Whether the run is one to make: small enough, and writing neither a file nor an image.
bool worthRunning(Input& input, maze::Options& options) {
  std::vector<char*> argv = input.argv();
  maze::testing::MemoryFile out;
  maze::testing::MemoryFile err;
  const maze::ParseOutcome outcome = maze::parseOptions(static_cast<int>(argv.size() - 1),
                                                        argv.data(), options, out.get(), err.get());
  if (outcome != maze::ParseOutcome::run) return true;
  if (options.output || options.format != maze::Format::text) return false;
  if (options.operands.size() == 2)
    return cellsOf(maze::replyOf(options.operands[0]), maze::replyOf(options.operands[1])) <=
           kCellCap;
  std::FILE* in = input.reader();
  const maze::Reply rows = maze::readReply(in);
  const maze::Reply cols = maze::readReply(in);
  std::fclose(in);
  return cellsOf(rows, cols) <= kCellCap;
}

bool isStatsLine(const std::string& line) {
  const size_t colon = line.find(": ");
  return colon != std::string::npos && colon > 0 && colon + 2 < line.size() &&
         line.find_first_not_of("0123456789", colon + 2) == std::string::npos;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  if (start != text.size()) lines.push_back(text.substr(start));
  return lines;
}

// A sound picture: border lines around row lines of equal width, and the top-left cell joined
// to the bottom-right cell through open cells.
bool soundMaze(const std::string& picture) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = picture.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(picture.substr(start, end - start));
  if (start != picture.size() || lines.size() < 4 || lines.size() % 2 != 0) return false;
  const size_t width = lines[1].size();
  const size_t rows = (lines.size() - 2) / 2;
  const size_t cols = (width - 1) / 2;
  if (!lines[0].empty() || width < 3 || width % 2 == 0) return false;
  std::string border = "+";
  for (size_t c = 0; c < cols; ++c) border += "-+";
  std::vector<char> open(rows * cols);
  for (size_t r = 0; r < rows; ++r) {
    const std::string& line = lines[2 + 2 * r];
    if (lines[1 + 2 * r] != border || line.size() != width || line[0] != '|') return false;
    for (size_t c = 0; c < cols; ++c) {
      const char cell = line[2 * c + 1];
      if (line[2 * c + 2] != '|' || (cell != ' ' && cell != '*' && cell != '.')) return false;
      open[r * cols + c] = cell != '*';
    }
  }
  if (lines.back() != border || !open.front() || !open.back()) return false;
  std::vector<size_t> stack{0};
  open[0] = 0;
  while (!stack.empty()) {
    const size_t k = stack.back();
    stack.pop_back();
    if (k == open.size() - 1) return true;
    const size_t r = k / cols;
    const size_t c = k % cols;
    for (const size_t next : {r > 0 ? k - cols : k, r + 1 < rows ? k + cols : k, c > 0 ? k - 1 : k,
                              c + 1 < cols ? k + 1 : k}) {
      if (open[next]) {
        open[next] = 0;
        stack.push_back(next);
      }
    }
  }
  return rows * cols == 1;
}

// The picture with the path's colour (kPathColor, kColorOff) taken out.
std::string withoutColor(std::string picture) {
  for (const std::string sequence : {maze::kPathColor, maze::kColorOff})
    for (size_t at; (at = picture.find(sequence)) != std::string::npos;)
      picture.erase(at, sequence.size());
  return picture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  maze::Options options;
  if (!worthRunning(input, options)) return 0;
  std::vector<char*> argv = input.argv();
  std::FILE* in = input.reader();
  maze::testing::MemoryFile out;
  maze::testing::MemoryFile err;
  const int status = maze::runProgram(static_cast<int>(argv.size() - 1), argv.data(), in, out.get(),
                                      err.get(), [] { return std::time_t{1}; });
  std::fclose(in);
  // Colour only when asked for, and only with a path (the memory file is no terminal).
  const std::string printed = withoutColor(out.text());
  if (printed != out.text() && (options.color != maze::Color::always || !options.solve))
    std::abort();
  const std::vector<std::string> messages = linesOf(err.text());

  const std::string prompts = options.operands.empty() ? "# rows? # cols? " : "";
  if (status == 0) {
    if (printed.rfind("Usage: maze ", 0) == 0 || printed.rfind("maze ", 0) == 0) return 0;
    for (const std::string& line : messages) {
      if (!options.stats || !isStatsLine(line)) std::abort();
    }
    if (printed.compare(0, prompts.size(), prompts) != 0 ||
        !soundMaze(printed.substr(prompts.size())))
      std::abort();
  } else {
    const bool refused =
        (messages.size() == 1 ||
         (messages.size() == 2 && messages[1] == "Try 'maze --help' for more information.")) &&
        messages[0].rfind("maze: ", 0) == 0;
    if (status != 1 || !refused || prompts.compare(0, printed.size(), printed) != 0) std::abort();
  }
  return 0;
}
