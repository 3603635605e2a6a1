#include "maze/program.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "maze/blocks.h"
#include "maze/cpus.h"
#include "maze/generator.h"
#include "maze/glibc_random.h"
#include "maze/output_file.h"
#include "maze/pause.h"
#include "maze/png_image.h"
#include "maze/printout.h"
#include "maze/progress.h"
#include "maze/reply.h"
#include "maze/solver.h"
#include "maze/svg_image.h"

namespace maze {

namespace {

bool isTerminal(std::FILE* stream) {
  const int fd = fileno(stream);
  return fd >= 0 && isatty(fd) != 0;
}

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

// The line of the last question on a terminal, which a message, or the shell's prompt after the
// run, must not be written onto. The user's own Enter, echoed, ends it when the reply was typed
// after the question; a reply taken from a line typed before it (both sizes on one line), the
// end of input (Ctrl-D) or input that is not an echoing terminal leave it open, and end() ends it
// with a line feed. When out is not a terminal nothing is shown on a line, and out gets nothing.
class PromptLine {
 public:
  PromptLine(std::FILE* in, std::FILE* out) : out_(out), shown_(isTerminal(out)) {
    termios modes{};
    const int fd = fileno(in);
    echoes_ = fd >= 0 && tcgetattr(fd, &modes) == 0 && (modes.c_lflag & ECHO) != 0;
  }

  // After a question was written and its reply read.
  void replied(const Reply& reply) {
    const bool hasToken = reply.status != ReplyStatus::endOfInput;
    // The input's line at the question was typed after it when nothing of it had been read; each
    // line feed passed over starts another.
    const bool typedAfter = atLineStart_ || reply.lineBreaksBefore > 0;
    const bool enterEchoed = reply.lineBreaksBefore > (atLineStart_ ? 0 : 1) ||
                             (hasToken && typedAfter && !reply.reachedEnd);
    open_ = shown_ && !(echoes_ && enterEchoed);
    atLineStart_ = !hasToken && atLineStart_;
  }

  void end() {
    if (!open_) return;
    open_ = false;
    std::fputc('\n', out_);
    std::fflush(out_);
  }

 private:
  std::FILE* out_;
  bool shown_;
  bool echoes_ = false;
  bool atLineStart_ = true;  // what was read of the input so far ends a line
  bool open_ = false;
};

// A size as the reply judged it, or a one-line message on err (on a line of its own) and nothing.
std::optional<int32_t> sizeOf(const Reply& reply, const char* noun, std::FILE* err,
                              PromptLine* line = nullptr) {
  if (line != nullptr &&
      (reply.status != ReplyStatus::ok || reply.value < 1 || reply.value > kMaxCells))
    line->end();
  switch (reply.status) {
    case ReplyStatus::ok:
    case ReplyStatus::outOfRange:
      if (reply.value < 1) {
        std::fprintf(err, "maze: invalid number of %s: %s (at least 1)\n", noun,
                     quoted(reply.token).c_str());
        return std::nullopt;
      }
      if (reply.status == ReplyStatus::outOfRange || reply.value > kMaxCells) {
        // No grid of more than kMaxCells cells is served, whatever the other size.
        std::fprintf(err, "maze: invalid number of %s: %s (at most %d)\n", noun,
                     quoted(reply.token).c_str(), kMaxCells);
        return std::nullopt;
      }
      return reply.value;
    case ReplyStatus::endOfInput:
      std::fprintf(err, "maze: invalid number of %s: end of input\n", noun);
      return std::nullopt;
    case ReplyStatus::readError:
      std::fprintf(err, "maze: cannot read the number of %s: %s\n", noun, std::strerror(errno));
      return std::nullopt;
    case ReplyStatus::notANumber:
      break;
  }
  std::fprintf(err, "maze: invalid number of %s: %s\n", noun, quoted(reply.token).c_str());
  return std::nullopt;
}

// Asks for one size on out and reads it from in.
std::optional<int32_t> askSize(std::FILE* in, std::FILE* out, std::FILE* err, const char* prompt,
                               const char* noun, PromptLine& line) {
  std::fputs(prompt, out);
  if (!flushed(out, err)) return std::nullopt;
  const Reply reply = readReply(in);
  line.replied(reply);
  return sizeOf(reply, noun, err, &line);
}

struct Sizes {
  int32_t rows;
  int32_t cols;
};

// The sizes from the operands, or else from the dialogue.
std::optional<Sizes> sizesFor(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err,
                              PromptLine& line) {
  std::optional<int32_t> rows;
  std::optional<int32_t> cols;
  if (options.operands.empty()) {
    rows = askSize(in, out, err, "# rows? ", "rows", line);
    if (rows) cols = askSize(in, out, err, "# cols? ", "cols", line);
  } else {
    rows = sizeOf(replyOf(options.operands[0]), "rows", err);
    if (rows) cols = sizeOf(replyOf(options.operands[1]), "cols", err);
  }
  if (!rows || !cols) return std::nullopt;
  if (*rows > kMaxCells / *cols) {
    line.end();
    std::fprintf(err, "maze: too many cells: %d x %d (at most %d)\n", *rows, *cols, kMaxCells);
    return std::nullopt;
  }
  return Sizes{*rows, *cols};
}

using Clock = std::chrono::steady_clock;

int64_t microsecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// What making and writing the maze came to: whether the maze was made (if not, err says why),
// the errno of the first failed write of the picture or 0, and the statistics.
struct Made {
  bool ok;
  int writeCause;
  GenerationCounts counts;
  int64_t pathLength;
  int64_t generationMicroseconds;
  int64_t solutionMicroseconds;
  int64_t printoutMicroseconds;
};

void printStats(std::FILE* err, const Options& options, unsigned seed, Sizes sizes,
                const Made& made) {
  const GenerationCounts& counts = made.counts;
  const int64_t cellCount = int64_t{sizes.rows} * sizes.cols;
  std::fprintf(err,
               "seed: %u\nrows: %d\ncols: %d\nopenings: %lld\ndraws: %llu\n"
               "stuck openings: %lld\nforced openings: %lld\nopen cells: %lld\n"
               "generation microseconds: %lld\nprintout microseconds: %lld\n",
               seed, sizes.rows, sizes.cols, static_cast<long long>(counts.openings),
               static_cast<unsigned long long>(counts.draws),
               static_cast<long long>(counts.stuckOpenings),
               static_cast<long long>(counts.forcedOpenings),
               static_cast<long long>(cellCount <= 2 ? cellCount : counts.openings + 2),
               static_cast<long long>(made.generationMicroseconds),
               static_cast<long long>(made.printoutMicroseconds));
  if (options.solve)
    std::fprintf(err, "path length: %lld\nsolution microseconds: %lld\n",
                 static_cast<long long>(made.pathLength),
                 static_cast<long long>(made.solutionMicroseconds));
}

void sayOutOfMemory(std::FILE* err, Sizes sizes) {
  std::fprintf(err, "maze: out of memory for a maze of %d x %d\n", sizes.rows, sizes.cols);
}

// Whether the path is drawn in colour: as asked, or by default when the picture goes to a
// terminal that is not "dumb" and NO_COLOR is unset or empty.
bool pathInColor(Color color, bool pictureOnTerminal) {
  switch (color) {
    case Color::always:
      return true;
    case Color::never:
      return false;
    case Color::automatic:
      break;
  }
  const char* term = std::getenv("TERM");
  const char* noColor = std::getenv("NO_COLOR");
  return pictureOnTerminal && term != nullptr && std::strcmp(term, "dumb") != 0 &&
         (noColor == nullptr || *noColor == '\0');
}

// Makes the maze, finds its path if asked, and writes its picture to picture (standard output
// or the output file). Whatever cannot be allocated after the blocks is thrown as
// std::bad_alloc, every thread joined.
Made makeAndWrite(const Options& options, Sizes sizes, int32_t scale, unsigned seed,
                  std::FILE* picture, bool pictureOnTerminal, std::FILE* err, PromptLine& line) {
  Made made{};
  const MazeBlocks blocks(sizes.rows, sizes.cols);
  if (!blocks.isAllocated()) {
    line.end();
    sayOutOfMemory(err, sizes);
    return made;
  }
  LiveCounts live;
  ProgressLine progress(err, live);
  Clock::time_point start = Clock::now();
  // Threads beyond the CPUs could only wait on each other, and each scanner holds 1 MiB; by
  // default, no more than other work leaves free (small grids generate on one in any case).
  const bool large = int64_t{sizes.rows} * sizes.cols > detail::kCachedCells;
  const int threads = options.threads ? std::min(*options.threads, availableCpus())
                      : large         ? fittingThreads()
                                      : 1;
  // Large blocks have their pages mapped on all the threads at once, rather than one by one as
  // the generator first writes them.
  if (large) blocks.mapPages(threads);
  GlibcRandom draws(seed);
  made.counts = generateMaze(sizes.rows, sizes.cols, blocks.rowViews(), blocks.cells(),
                             blocks.parent(), blocks.rank(), draws, &live, threads);
  made.generationMicroseconds = microsecondsSince(start);

  if (options.solve) {
    progress.enter(ProgressLine::Phase::solving);
    start = Clock::now();
    // The forest is done with: its two blocks hold the search's queue and links.
    made.pathLength =
        solveMaze(sizes.rows, sizes.cols, blocks.cells(), blocks.rank(), blocks.parent(), threads);
    made.solutionMicroseconds = microsecondsSince(start);
  }

  start = Clock::now();
  const bool color = options.solve && pathInColor(options.color, pictureOnTerminal);
  switch (options.format) {
    case Format::png:
      progress.enter(ProgressLine::Phase::writingRows, static_cast<uint64_t>(sizes.rows));
      made.writeCause = writePng(sizes.rows, sizes.cols, blocks.rowViews(), scale, options.solve,
                                 picture, &live.rowsWritten);
      break;
    case Format::svg:
      progress.enter(ProgressLine::Phase::writing, 0, pictureOnTerminal);
      made.writeCause = writeSvg(sizes.rows, sizes.cols, blocks.rowViews(), scale, options.solve,
                                 picture, &live.bytesWritten);
      break;
    case Format::unicode:
      progress.enter(ProgressLine::Phase::writing, 0, pictureOnTerminal);
      made.writeCause = printUnicode(sizes.rows, sizes.cols, blocks.rowViews(), picture,
                                     &live.bytesWritten, options.solve, color);
      break;
    case Format::text:
      progress.enter(ProgressLine::Phase::writing, pictureBytes(sizes.rows, sizes.cols),
                     pictureOnTerminal);
      made.writeCause = printMaze(sizes.rows, sizes.cols, blocks.rowViews(), picture,
                                  &live.bytesWritten, options.solve, color);
      break;
  }
  made.printoutMicroseconds = microsecondsSince(start);
  progress.stop();
  made.ok = true;
  return made;
}

int run(const Options& options, std::FILE* in, std::FILE* out, std::FILE* err,
        std::time_t (*now)()) {
  // What can be refused without the sizes is refused before any question is asked.
  OutputFile file;
  std::FILE* picture = out;
  if (options.output) {
    if (const int cause = file.open(*options.output); cause != 0) {
      std::fprintf(err, "maze: cannot write %s: %s\n", quoted(*options.output).c_str(),
                   std::strerror(cause));
      return 1;
    }
    picture = file.stream();
  }
  const bool pictureOnTerminal = isTerminal(picture);
  if (options.format == Format::png && pictureOnTerminal) {
    std::fputs("maze: not writing an image to a terminal; use -o FILE\n", err);
    return 1;
  }

  PromptLine line(in, out);
  const std::optional<Sizes> sizes = sizesFor(options, in, out, err, line);
  if (!sizes) return 1;
  // The text picture begins with a line feed of its own, which ends the line as it always has.
  if (picture != out || options.format != Format::text) line.end();
  const unsigned seed = options.seed ? *options.seed : static_cast<unsigned>(now());
  const int32_t scale = options.scale ? *options.scale : defaultScale(sizes->rows, sizes->cols);
  if (options.format == Format::png && !fitsPng(sizes->rows, sizes->cols, scale)) {
    std::fprintf(err,
                 "maze: image too large: %lld x %lld pixels (at most %lld a side, %lld in all)\n",
                 static_cast<long long>(int64_t{sizes->cols} * scale),
                 static_cast<long long>(int64_t{sizes->rows} * scale),
                 static_cast<long long>(kMaxImageSide), static_cast<long long>(kMaxImagePixels));
    return 1;
  }
  if (options.format == Format::svg && !fitsSvg(sizes->rows, sizes->cols, scale)) {
    std::fprintf(err,
                 "maze: too large for SVG: %d x %d cells at scale %d (at most %lld cells and "
                 "%lld units a side); use -f png\n",
                 sizes->rows, sizes->cols, scale, static_cast<long long>(kMaxSvgCells),
                 static_cast<long long>(kMaxSvgSide));
    return 1;
  }
  Made made{};
  try {
    made = makeAndWrite(options, *sizes, scale, seed, picture, pictureOnTerminal, err, line);
    if (!made.ok) return 1;
    if (options.output) {
      if (const int cause = file.commit(made.writeCause); cause != 0) {
        std::fprintf(err, "maze: cannot write %s: %s\n", quoted(*options.output).c_str(),
                     std::strerror(cause));
        return 1;
      }
    } else if (!flushed(out, err, made.writeCause)) {
      return 1;
    }
  } catch (const std::bad_alloc&) {
    // The run's threads joined and its progress line erased on the way here; the output file
    // is dropped on the way out.
    line.end();
    sayOutOfMemory(err, *sizes);
    return 1;
  }
  if (options.stats) printStats(err, options, seed, *sizes, made);
  // After the dialogue, the picture stays on the screen until a key is pressed.
  if (options.operands.empty() && !options.output) pauseForKey(in, out);
  return flushed(out, err) ? 0 : 1;
}

}  // namespace

int runProgram(std::FILE* in, std::FILE* out, std::FILE* err, std::time_t (*now)()) {
  return run(Options{}, in, out, err, now);
}

int runProgram(int argc, char* const* argv, std::FILE* in, std::FILE* out, std::FILE* err,
               std::time_t (*now)()) {
  Options options;
  switch (parseOptions(argc, argv, options, out, err)) {
    case ParseOutcome::done:
      return flushed(out, err) ? 0 : 1;
    case ParseOutcome::usage:
      return 1;
    case ParseOutcome::run:
      break;
  }
  return run(options, in, out, err, now);
}

}  // namespace maze
