// Arbitrary bytes as the replies of the dialogue. Every run either prints a sound maze with
// status 0 or refuses with one line on stderr and status 1. Grids above kCellCap cells are
// passed over, so that each run stays short.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "maze/program.h"
#include "maze/reply.h"
#include "memory_file.h"

namespace {

constexpr int64_t kCellCap = 1024;

std::FILE* readerOf(const uint8_t* data, size_t size, std::vector<char>& copy) {
  copy.assign(data, data + size);
  copy.push_back('\0');  // fmemopen needs a buffer of at least one byte
  return fmemopen(copy.data(), size == 0 ? 1 : size, "r");
}

bool tooLarge(const uint8_t* data, size_t size) {
  std::vector<char> copy;
  std::FILE* in = readerOf(data, size, copy);
  if (size == 0) std::fgetc(in);  // the stand-in byte is not input
  const maze::Reply rows = maze::readReply(in);
  const maze::Reply cols = maze::readReply(in);
  std::fclose(in);
  return rows.status == maze::ReplyStatus::ok && cols.status == maze::ReplyStatus::ok &&
         int64_t{rows.value} * cols.value > kCellCap;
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
      if (line[2 * c + 2] != '|' || (line[2 * c + 1] != ' ' && line[2 * c + 1] != '*'))
        return false;
      open[r * cols + c] = line[2 * c + 1] == ' ';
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (tooLarge(data, size)) return 0;
  std::vector<char> copy;
  std::FILE* in = readerOf(data, size, copy);
  if (size == 0) std::fgetc(in);
  maze::testing::MemoryFile out;
  maze::testing::MemoryFile err;
  const int status = maze::runProgram(in, out.get(), err.get(), [] { return std::time_t{1}; });
  std::fclose(in);
  const std::string printed = out.text();
  const std::string message = err.text();

  const std::string prompts = "# rows? # cols? ";
  if (status == 0) {
    if (!message.empty() || printed.compare(0, prompts.size(), prompts) != 0 ||
        !soundMaze(printed.substr(prompts.size())))
      std::abort();
  } else {
    const bool oneLine =
        message.rfind("maze: ", 0) == 0 && message.find('\n') == message.size() - 1;
    if (status != 1 || !oneLine || prompts.compare(0, printed.size(), printed) != 0) std::abort();
  }
  return 0;
}
