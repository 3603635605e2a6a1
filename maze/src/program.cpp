#include "maze/program.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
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

// A size as the reply judged it, or a one-line message on err and nothing.
std::optional<int32_t> sizeOf(const Reply& reply, const char* noun, std::FILE* err) {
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
                               const char* noun) {
  std::fputs(prompt, out);
  if (!flushed(out, err)) return std::nullopt;
  return sizeOf(readReply(in), noun, err);
}

struct Sizes {
  int32_t rows;
  int32_t cols;
};

// The sizes from the operands, or else from the dialogue.
std::optional<Sizes> sizesFor(const Options& options, std::FILE* in, std::FILE* out,
                              std::FILE* err) {
  std::optional<int32_t> rows;
  std::optional<int32_t> cols;
  if (options.operands.empty()) {
    rows = askSize(in, out, err, "# rows? ", "rows");
    if (rows) cols = askSize(in, out, err, "# cols? ", "cols");
  } else {
    rows = sizeOf(replyOf(options.operands[0]), "rows", err);
    if (rows) cols = sizeOf(replyOf(options.operands[1]), "cols", err);
  }
  if (!rows || !cols) return std::nullopt;
  if (*rows > kMaxCells / *cols) {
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

// Makes the maze, finds its path if asked, and writes its picture to picture (standard output
// or the output file).
Made makeAndWrite(const Options& options, Sizes sizes, int32_t scale, unsigned seed,
                  std::FILE* picture, bool pictureOnTerminal, std::FILE* err) {
  Made made{};
  const MazeBlocks blocks(sizes.rows, sizes.cols);
  if (!blocks.isAllocated()) {
    std::fprintf(err, "maze: out of memory for a maze of %d x %d\n", sizes.rows, sizes.cols);
    return made;
  }
  LiveCounts live;
  ProgressLine progress(err, live);
  Clock::time_point start = Clock::now();
  // Threads beyond the CPUs could only wait on each other, and each scanner holds 1 MiB.
  const int cpus = availableCpus();
  const int threads = options.threads ? std::min(*options.threads, cpus) : cpus;
  // Large blocks have their pages mapped on all the threads at once, rather than one by one as
  // the generator first writes them.
  if (int64_t{sizes.rows} * sizes.cols > detail::kCachedCells) blocks.mapPages(threads);
  GlibcRandom draws(seed);
  made.counts = generateMaze(sizes.rows, sizes.cols, blocks.rowViews(), blocks.cells(),
                             blocks.parent(), blocks.rank(), draws, &live, threads);
  made.generationMicroseconds = microsecondsSince(start);

  if (options.solve) {
    progress.enter(ProgressLine::Phase::solving);
    start = Clock::now();
    // The forest is done with: its two blocks hold the search's queue and links.
    made.pathLength =
        solveMaze(sizes.rows, sizes.cols, blocks.cells(), blocks.parent(), blocks.rank());
    made.solutionMicroseconds = microsecondsSince(start);
  }

  start = Clock::now();
  if (options.format == Format::png) {
    progress.enter(ProgressLine::Phase::writingRows, static_cast<uint64_t>(sizes.rows));
    made.writeCause = writePng(sizes.rows, sizes.cols, blocks.rowViews(), scale, options.solve,
                               picture, &live.rowsWritten);
  } else {
    progress.enter(ProgressLine::Phase::writing, pictureBytes(sizes.rows, sizes.cols),
                   pictureOnTerminal);
    made.writeCause = printMaze(sizes.rows, sizes.cols, blocks.rowViews(), picture,
                                &live.bytesWritten, options.solve);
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

  const std::optional<Sizes> sizes = sizesFor(options, in, out, err);
  if (!sizes) return 1;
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
  const Made made = makeAndWrite(options, *sizes, scale, seed, picture, pictureOnTerminal, err);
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
