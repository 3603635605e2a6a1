#include "maze/program.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "maze/blocks.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/printout.h"
#include "maze/reply.h"

#ifdef _WIN32
#include <cstdlib>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace maze {

namespace {

// Flushes out and tells whether everything written so far reached it.
bool flushed(std::FILE* out, std::FILE* err) {
  errno = 0;
  if (std::fflush(out) == 0 && !std::ferror(out)) return true;
  const int cause = errno;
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
      if (reply.value >= 1) {
        size = reply.value;
        return true;
      }
      std::fprintf(err, "maze: invalid number of %s: %s (at least 1)\n", noun,
                   quoted(reply.token).c_str());
      return false;
    case ReplyStatus::endOfInput:
      std::fprintf(err, "maze: invalid number of %s: end of input\n", noun);
      return false;
    case ReplyStatus::readError:
      std::fprintf(err, "maze: cannot read the number of %s: %s\n", noun, std::strerror(errno));
      return false;
    case ReplyStatus::notANumber:
      std::fprintf(err, "maze: invalid number of %s: %s\n", noun, quoted(reply.token).c_str());
      return false;
    case ReplyStatus::outOfRange:
      break;
  }
  std::fprintf(err, "maze: invalid number of %s: %s (at most %d)\n", noun,
               quoted(reply.token).c_str(), kMaxCells);
  return false;
}

// Waits for one key, as the "pause" command does, when a person is at a terminal.
void pause(std::FILE* in, std::FILE* out) {
#ifdef _WIN32
  (void)in;
  (void)out;
  std::system("pause");
#else
  const int inFd = fileno(in);
  const int outFd = fileno(out);
  if (inFd < 0 || outFd < 0 || !isatty(inFd) || !isatty(outFd)) return;
  termios saved{};
  if (tcgetattr(inFd, &saved) != 0) return;
  termios oneKey = saved;
  oneKey.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
  oneKey.c_cc[VMIN] = 1;
  oneKey.c_cc[VTIME] = 0;
  // The terminal takes single keys before the prompt shows, so no key pressed at the prompt
  // waits for a newline.
  if (tcsetattr(inFd, TCSANOW, &oneKey) != 0) return;
  std::fputs("Press any key to continue . . .", out);
  std::fflush(out);
  char key = 0;
  while (read(inFd, &key, 1) < 0 && errno == EINTR) {
  }
  tcsetattr(inFd, TCSANOW, &saved);
  std::fputc('\n', out);
#endif
}

// Makes and prints the maze in blocks of its own.
bool makeAndPrint(int32_t rows, int32_t cols, unsigned seed, std::FILE* out, std::FILE* err) {
  const MazeBlocks blocks(rows, cols);
  if (!blocks.isAllocated()) {
    std::fprintf(err, "maze: out of memory for a maze of %d x %d\n", rows, cols);
    return false;
  }
  GlibcRandom draws(seed);
  generateMaze(rows, cols, blocks.rowViews(), blocks.cells(), blocks.parent(), blocks.rank(),
               draws);
  printMaze(rows, cols, blocks.rowViews(), out);
  return true;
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
  if (!makeAndPrint(rows, cols, seed, out, err) || !flushed(out, err)) return 1;
  pause(in, out);
  return flushed(out, err) ? 0 : 1;
}

}  // namespace maze
