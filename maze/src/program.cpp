#include "maze/program.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "maze/blocks.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/pause.h"
#include "maze/printout.h"
#include "maze/reply.h"

namespace maze {

namespace {

// Flushes out and tells whether everything written so far reached it; if not, says why, by the
// cause of the first write known to have failed.
bool flushed(std::FILE* out, std::FILE* err, int firstCause = 0) {
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  const int cause = firstCause != 0 ? firstCause : errno;
  std::fprintf(err, "maze: write error%s%s\n", cause ? ": " : "",
               cause ? std::strerror(cause) : "");
  return false;
}

// Asks for one size; on failure says why on err and gives false.
bool askSize(std::FILE* in, std::FILE* out, std::FILE* err, const char* prompt, const char* noun,
             int32_t& size) {
  std::fputs(prompt, out);
  if (!flushed(out, err)) return false;
  const Reply reply = readReply(in);
  switch (reply.status) {
    case ReplyStatus::ok:
    case ReplyStatus::outOfRange:
      if (reply.value < 1) {
        std::fprintf(err, "maze: invalid number of %s: %s (at least 1)\n", noun,
                     quoted(reply.token).c_str());
        return false;
      }
      if (reply.status == ReplyStatus::outOfRange || reply.value > kMaxCells) {
        // No grid of more than kMaxCells cells is served, whatever the other size.
        std::fprintf(err, "maze: invalid number of %s: %s (at most %d)\n", noun,
                     quoted(reply.token).c_str(), kMaxCells);
        return false;
      }
      size = reply.value;
      return true;
    case ReplyStatus::endOfInput:
      std::fprintf(err, "maze: invalid number of %s: end of input\n", noun);
      return false;
    case ReplyStatus::readError:
      std::fprintf(err, "maze: cannot read the number of %s: %s\n", noun, std::strerror(errno));
      return false;
    case ReplyStatus::notANumber:
      break;
  }
  std::fprintf(err, "maze: invalid number of %s: %s\n", noun, quoted(reply.token).c_str());
  return false;
}

// Makes and prints the maze in blocks of its own, and flushes it.
bool makeAndPrint(int32_t rows, int32_t cols, unsigned seed, std::FILE* out, std::FILE* err) {
  const MazeBlocks blocks(rows, cols);
  if (!blocks.isAllocated()) {
    std::fprintf(err, "maze: out of memory for a maze of %d x %d\n", rows, cols);
    return false;
  }
  GlibcRandom draws(seed);
  generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
               draws);
  return flushed(out, err, printMaze(rows, cols, blocks.rowViews(), out));
}

}  // namespace

int runProgram(std::FILE* in, std::FILE* out, std::FILE* err, std::time_t (*now)()) {
  int32_t rows = 0;
  int32_t cols = 0;
  if (!askSize(in, out, err, "# rows? ", "rows", rows)) return 1;
  if (!askSize(in, out, err, "# cols? ", "cols", cols)) return 1;
  if (rows > kMaxCells / cols) {
    std::fprintf(err, "maze: too many cells: %d x %d (at most %d)\n", rows, cols, kMaxCells);
    return 1;
  }
  const auto seed = static_cast<unsigned>(now());
  if (!makeAndPrint(rows, cols, seed, out, err)) return 1;
  pauseForKey(in, out);
  return flushed(out, err) ? 0 : 1;
}

}  // namespace maze
