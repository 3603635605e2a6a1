// The command line: operands, options and their refusals, the output file, the statistics and
// the progress line.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "command_support.h"
#include "file_size_limit.h"
#include "maze/glibc_random.h"
#include "maze/program.h"
#include "memory_file.h"
#include "plain_model.h"
#include "process.h"
#include "temp_folder.h"

namespace maze::testing {
namespace {

// Runs the program in this process with the sizes as its standard input and the given second as
// its clock, and returns the picture alone. The two prompts, 16 characters together, are cut off
// by length and not compared; output shorter than that makes substr throw. What goes to standard
// error is dropped.
std::string dialogueMaze(const std::string& sizes, std::time_t second) {
  // Static, so that the clock's lambda can read it without a capture. It is assigned on a line of
  // its own because the initializer of a static would run on the first call only.
  static std::time_t chosen;
  chosen = second;
  // A copy, as fmemopen takes a buffer that is not const. It must outlive the stream, which reads
  // straight from it.
  std::string input = sizes;
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  MemoryFile out;
  MemoryFile err;
  runProgram(in, out.get(), err.get(), [] { return chosen; });
  std::fclose(in);
  const std::string printed = out.text();
  return printed.substr(std::string("# rows? # cols? ").size());
}

TEST(CommandLine, OperandsAndTheSeedGiveTheDialoguesPicture) {
  // The expected pictures come from the dialogue with its clock at the seed's value, so --seed=7
  // must draw what the dialogue draws at second 7. Padded sizes are decimal: "+030" and "0040"
  // must give 30 x 40, where octal reading would give 24 x 32.
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string out;
  } cases[] = {
      {"operands: the current second", {"30", "40"}, "", dialogueMaze("30 40", kNow)},
      {"operands and a seed", {"-s", "7", "30", "40"}, "", dialogueMaze("30 40", 7)},
      {"the seed after the operands", {"30", "40", "--seed=7"}, "", dialogueMaze("30 40", 7)},
      {"the largest seed",
       {"--seed", "4294967295", "9", "9"},
       "",
       dialogueMaze("9 9", static_cast<std::time_t>(4294967295u))},
      {"operands after --", {"-s", "7", "--", "2", "3"}, "", dialogueMaze("2 3", 7)},
      {"padded operands", {"-s7", "+030", "0040"}, "", dialogueMaze("30 40", 7)},
      {"the dialogue with a seed",
       {"--seed", "7"},
       "30\n40\n",
       "# rows? # cols? " + dialogueMaze("30 40", 7)},
      {"no option: the dialogue", {}, "30 40", "# rows? # cols? " + dialogueMaze("30 40", kNow)},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const Outcome run = runCommand(row.args, row.input);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, row.out);
  }
  // If the seed had no effect, the rows above could agree with each other whatever seed was read;
  // two seeds with different pictures rule that out.
  EXPECT_NE(dialogueMaze("30 40", 7), dialogueMaze("30 40", 8));
}

TEST(CommandLine, RefusesWhatItCannotDo) {
  // Ends the errors about options and about the number of operands. Errors about the value of a
  // size come without it, as the last rows of the table show.
  const std::string tryHelp = "Try 'maze --help' for more information.\n";
  // Several rows sit just past a limit: 4294967296 is one more than the largest seed taken, 65 and
  // 1025 one more than the largest scale and thread count. The last row has sizes that are each
  // allowed, but 20000 x 20000 is 400000000 cells, above 214748364. Where -f is given twice, the
  // last one decides whether --scale fits.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--bogus"}, "maze: unrecognized option '--bogus'\n" + tryHelp},
      {{"-x", "3", "4"}, "maze: invalid option -- 'x'\n" + tryHelp},
      {{"--stats=yes", "3", "4"}, "maze: unrecognized option '--stats=yes'\n" + tryHelp},
      {{"3", "4", "-s"}, "maze: option '-s' needs an argument\n" + tryHelp},
      {{"--output"}, "maze: option '--output' needs an argument\n" + tryHelp},
      {{"--seed=abc", "3", "4"}, "maze: invalid seed: 'abc'\n" + tryHelp},
      {{"-s", "-1", "3", "4"}, "maze: invalid seed: '-1'\n" + tryHelp},
      {{"-s", "4294967296", "3", "4"}, "maze: invalid seed: '4294967296'\n" + tryHelp},
      {{"-s", "7x", "3", "4"}, "maze: invalid seed: '7x'\n" + tryHelp},
      {{"-s", "++7", "3", "4"}, "maze: invalid seed: '++7'\n" + tryHelp},
      {{"--seed=", "3", "4"}, "maze: invalid seed: ''\n" + tryHelp},
      {{"-o", "", "3", "4"}, "maze: invalid output file: ''\n" + tryHelp},
      {{"--format=gif", "3", "4"},
       "maze: invalid format: 'gif' (text, unicode, png or svg)\n" + tryHelp},
      {{"--color=yes", "3", "4"},
       "maze: invalid argument 'yes' for '--color' (auto, always or never)\n" + tryHelp},
      {{"--color=", "3", "4"},
       "maze: invalid argument '' for '--color' (auto, always or never)\n" + tryHelp},
      {{"--scale=0", "3", "4"}, "maze: invalid scale: '0' (1 to 64)\n" + tryHelp},
      {{"--scale=65", "3", "4"}, "maze: invalid scale: '65' (1 to 64)\n" + tryHelp},
      {{"--scale=4", "3", "4"},
       "maze: option '--scale' is for images only (-f png or -f svg)\n" + tryHelp},
      {{"-f", "png", "--scale=4", "-f", "text", "3", "4"},
       "maze: option '--scale' is for images only (-f png or -f svg)\n" + tryHelp},
      {{"-f", "unicode", "--scale=2", "3", "4"},
       "maze: option '--scale' is for images only (-f png or -f svg)\n" + tryHelp},
      {{"--threads=0", "3", "4"}, "maze: invalid number of threads: '0' (1 to 1024)\n" + tryHelp},
      {{"--threads=1025", "3", "4"},
       "maze: invalid number of threads: '1025' (1 to 1024)\n" + tryHelp},
      {{"--threads", "two", "3", "4"},
       "maze: invalid number of threads: 'two' (1 to 1024)\n" + tryHelp},
      {{"3"}, "maze: missing number of cols after '3'\n" + tryHelp},
      {{"3", "4", "5"}, "maze: extra operand '5'\n" + tryHelp},
      // Sizes given as operands are refused as the dialogue refuses them.
      {{"abc", "3"}, "maze: invalid number of rows: 'abc'\n"},
      {{"3", ""}, "maze: invalid number of cols: ''\n"},
      {{"3", " 4"}, "maze: invalid number of cols: ' 4'\n"},
      {{"--", "-3", "4"}, "maze: invalid number of rows: '-3' (at least 1)\n"},
      {{"214748365", "1"}, "maze: invalid number of rows: '214748365' (at most 214748364)\n"},
      {{"20000", "20000"}, "maze: too many cells: 20000 x 20000 (at most 214748364)\n"},
  };
  for (const auto& row : cases) {
    // Each argument in brackets, so that an empty one or one with a leading blank can be seen in a
    // failure's message.
    std::string name;
    for (const auto& arg : row.args) name += "[" + arg + "] ";
    SCOPED_TRACE(name);
    // The input holds valid sizes. A run that fell back to the dialogue instead of refusing would
    // print prompts and a picture, and so fail the check for empty output.
    const Outcome run = runCommand(row.args, "3 4\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, row.err);
  }
}

// Puts each spelling in each place and compares the run with that of a plain 7 in the same place.
// A spelling that is taken must give the same bytes as 7, and one that is refused must print
// nothing on standard output.
TEST(CommandLine, EveryNumberHasOneGrammar) {
  // Each place where the command line takes a number, with the spelling put in it.
  const struct {
    const char* name;
    // A plain function pointer is enough, as the lambdas below capture nothing. The number 7 is
    // within the range of every place, so a refusal can only come from the spelling.
    std::vector<std::string> (*args)(const std::string& number);
  } places[] = {
      {"rows",
       [](const std::string& n) {
         // The seed is fixed wherever it is not the number under test, so that two runs differ by
         // the spelling alone.
         return std::vector<std::string>{"-s", "1", n, "5"};
       }},
      {"cols",
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "1", "5", n};
       }},
      {"seed",
       [](const std::string& n) {
         return std::vector<std::string>{"-s", n, "5", "5"};
       }},
      {"scale",
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "1", "-f", "png", "--scale=" + n, "5", "5"};
       }},
      {"threads",
       [](const std::string& n) {
         return std::vector<std::string>{"-s", "1", "--threads=" + n, "5", "5"};
       }},
  };
  const struct {
    const char* spelling;
    bool taken;  // as 7
  } spellings[] = {
      {"7", true},    {"+7", true},   {"007", true},  {"+0007", true}, {" 7", false},
      {"7 ", false},  {"7x", false},  {"0x7", false}, {"7.0", false},  {"1e1", false},
      {"++7", false}, {"+-7", false}, {"-+7", false}, {"+", false},    {"", false},
  };
  for (const auto& place : places) {
    const Outcome seven = runCommand(place.args("7"));
    // Without a good run of 7 there is nothing to compare the spellings with, so the test stops
    // here.
    ASSERT_EQ(seven.status, 0) << place.name << ": " << seven.err;
    for (const auto& row : spellings) {
      SCOPED_TRACE(std::string(place.name) + " [" + row.spelling + "]");
      const Outcome run = runCommand(place.args(row.spelling));
      EXPECT_EQ(run.status, row.taken ? 0 : 1) << run.err;
      EXPECT_EQ(run.out, row.taken ? seven.out : "");
    }
  }
}

// Gives the distinct long option names in a text, sorted. A name runs over letters, digits and
// hyphens, so "--seed=N, --help, --seed" gives "--help" and "--seed".
std::vector<std::string> longOptionsIn(const std::string& text) {
  std::vector<std::string> names;
  for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    size_t end = at + 2;
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold for bytes outside ASCII.
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '-'))
      ++end;
    // A bare "--" with no name after it is left out.
    if (end > at + 2) names.push_back(text.substr(at, end - at));
  }
  // The sort has to come first: unique drops only neighbours that are equal.
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

TEST(CommandLine, HelpVersionAndTheManualAgree) {
  const Outcome help = runCommand({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // Searching backwards from position 0 can match only at the start, so this checks how the text
  // begins.
  EXPECT_EQ(help.out.rfind("Usage: maze [OPTION]... [ROWS COLS]\n", 0), 0u);
  EXPECT_EQ(runCommand({"-h", "3", "4"}).out, help.out) << "help wins over the operands";
  std::istringstream helpLines(help.out);
  // At most 79 characters a line, so that the help does not wrap on a terminal of 80 columns.
  for (std::string line; std::getline(helpLines, line);) EXPECT_LT(line.size(), 80u) << line;
  const std::vector<std::string> names = longOptionsIn(help.out);
  EXPECT_EQ(names,
            (std::vector<std::string>{"--color", "--format", "--help", "--output", "--scale",
                                      "--seed", "--solve", "--stats", "--threads", "--version"}));

  const Outcome version = runCommand({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "maze " MAZE_VERSION "\n");

  std::ifstream manual(MAZE_MANUAL);
  std::stringstream text;
  text << manual.rdbuf();
  std::string page = text.str();
  ASSERT_FALSE(page.empty()) << MAZE_MANUAL;
  // The manual's source writes a hyphen as a backslash and a hyphen. These are made plain first,
  // or the search for "--" would miss the options. Each pass removes one backslash, so the loop
  // ends.
  for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.replace(at, 2, "-");
  EXPECT_EQ(longOptionsIn(page), names) << "the manual names the options that --help names";
  EXPECT_NE(page.find("\"maze " MAZE_VERSION "\""), std::string::npos) << "the manual's version";
}

// Splits each line at its first ": ", so "rows: 300" becomes the entry rows with value 300. Lines
// without one are skipped, and a name that comes twice keeps its last value.
std::map<std::string, std::string> statsOf(const std::string& err) {
  std::map<std::string, std::string> stats;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    stats[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return stats;
}

TEST(CommandLine, AnyNumberOfThreadsGivesTheSamePictureAndCounts) {
  // A grid large enough to be generated on two threads when it may.
  const std::vector<std::string> grid = {"--seed=7", "--stats", "--solve", "300", "500"};
  // The times differ from run to run, so they are taken out before two runs are compared.
  const auto withoutTimes = [](const std::string& err) {
    std::map<std::string, std::string> stats = statsOf(err);
    std::erase_if(stats, [](const auto& entry) {
      return entry.first.find("microseconds") != std::string::npos;
    });
    return stats;
  };
  std::vector<std::string> oneThread = grid;
  oneThread.insert(oneThread.begin(), "--threads=1");
  const Outcome one = runCommand(oneThread);
  ASSERT_EQ(one.status, 0);
  // Makes sure that there are statistics at all: two empty maps would compare equal below. A
  // missing entry makes at() throw, which fails the test.
  EXPECT_EQ(withoutTimes(one.err).at("rows"), "300");
  // The empty string stands for a run without the option, where the program chooses the number of
  // threads itself. 1024 is the largest number it takes.
  for (const char* threads : {"--threads=2", "--threads=3", "--threads=1024", ""}) {
    SCOPED_TRACE(threads);
    std::vector<std::string> args = grid;
    if (*threads != '\0') args.insert(args.begin(), threads);
    const Outcome run = runCommand(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, one.out);
    EXPECT_EQ(withoutTimes(run.err), withoutTimes(one.err));
  }
}

// Generates each maze twice from the same seed, by the plain model here and by the command, and
// compares the picture and the counts. The counts of draws must agree too, so a change that draws
// more or fewer numbers shows even if the picture stays the same.
TEST(CommandLine, StatsCountWhatThePlainModelDoes) {
  const struct {
    int32_t rows;
    int32_t cols;
    unsigned seed;
  } cases[] = {{1, 1, 5}, {1, 2, 5}, {2, 2, 5}, {3, 3, 7}, {30, 40, 7}, {40, 40, 1}, {1, 300, 9}};
  int64_t stuckSeen = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(std::to_string(row.rows) + " x " + std::to_string(row.cols));
    Maze model(row.rows, row.cols);
    // A new generator for each row, as the command starts from its seed each time.
    GlibcRandom draws(row.seed);
    const ModelRun plain = plainGenerate(model, draws, true);
    const Outcome run = runCommand({"--stats", "-s", std::to_string(row.seed),
                                    std::to_string(row.rows), std::to_string(row.cols)});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.out, plainPicture(model));
    const auto stats = statsOf(run.err);
    const int64_t cellCount = int64_t{row.rows} * row.cols;
    EXPECT_EQ(stats.at("seed"), std::to_string(row.seed));
    EXPECT_EQ(stats.at("rows"), std::to_string(row.rows));
    EXPECT_EQ(stats.at("cols"), std::to_string(row.cols));
    EXPECT_EQ(stats.at("openings"), std::to_string(plain.openings));
    EXPECT_EQ(stats.at("draws"), std::to_string(plain.draws));
    // A model count below 0 is taken as 0, in keeping with the check below that values are made of
    // digits alone.
    EXPECT_EQ(stats.at("stuck openings"), std::to_string(std::max(plain.stuckOpenings, 0)));
    EXPECT_EQ(stats.at("forced openings"), std::to_string(plain.forcedOpenings));
    EXPECT_EQ(stats.at("open cells"),
              std::to_string(std::count(model.cells.begin(), model.cells.end(), 1)));
    // The times cannot be foretold, so they are checked for being there and, in the loop below,
    // for being numbers.
    EXPECT_TRUE(stats.count("generation microseconds") && stats.count("printout microseconds"));
    for (const auto& [name, value] : stats) {
      EXPECT_FALSE(value.empty()) << name;
      EXPECT_EQ(value.find_first_not_of("0123456789"), std::string::npos) << name << ": " << value;
    }
    // What the program says of itself, whatever the model does.
    EXPECT_LE(std::stoll(stats.at("open cells")), cellCount);
    stuckSeen += plain.stuckOpenings;
  }
  // Keeps the comparison of stuck openings from passing on zeros alone, should the sizes or seeds
  // above be changed.
  EXPECT_GT(stuckSeen, 0) << "the cases must include stuck openings";
}

TEST(CommandLine, SolveMarksThePathAndChangesNothingElse) {
  for (const auto& [rows, cols] : {std::pair{1, 1}, {1, 2}, {2, 1}, {9, 13}, {40, 40}, {2, 80}}) {
    SCOPED_TRACE(std::to_string(rows) + " x " + std::to_string(cols));
    const std::vector<std::string> sizes = {std::to_string(rows), std::to_string(cols)};
    const Outcome plain = runCommand({"-s", "7", sizes[0], sizes[1]});
    const Outcome solved = runCommand({"--solve", "--stats", "-s", "7", sizes[0], sizes[1]});
    ASSERT_EQ(solved.status, 0);
    std::string unmarked = solved.out;
    // With the dots turned back to blanks the picture must equal the unsolved one, so a mark may
    // stand only where there was a blank. The number of dots must also be the path length in the
    // statistics.
    std::replace(unmarked.begin(), unmarked.end(), '.', ' ');
    EXPECT_EQ(unmarked, plain.out);
    EXPECT_EQ(statsOf(solved.err).at("path length"),
              std::to_string(std::count(solved.out.begin(), solved.out.end(), '.')));
  }
}

// ---- The output file ------------------------------------------------------------------------

// The output file's tests, each in a folder of its own.
class OutputFileTest : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return folder_.path(name); }
  std::vector<std::string> listing() const { return folder_.listing(); }

  static void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before a command runs.
    std::ofstream(path) << text;
  }

  // GoogleTest makes a new fixture object for each test, so no test sees the files of another.
  const TempFolder folder_{"maze-output"};
};

TEST_F(OutputFileTest, ReplacesARegularFileOnlyWhenTheMazeIsWhole) {
  const std::string target = path("out.txt");
  writeFile(target, "old\n");
  chmod(target.c_str(), 0640);

  // Zero rows are refused, and the old file must come through untouched. The listing also shows
  // that no other file is left in the folder.
  const Outcome refused = runCommand({"-o", target, "0", "3"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(readFile(target), "old\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});

  const Outcome made = runCommand({"-s", "7", "-o", target, "6", "9"});
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(readFile(target), dialogueMaze("6 9", 7));
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
  struct stat status {};
  ASSERT_EQ(stat(target.c_str(), &status), 0);
  // The mask drops the bits for the file's type and keeps the permission bits, which must still be
  // those set by chmod above.
  EXPECT_EQ(status.st_mode & 07777, 0640u) << "keeps the old file's permissions";

  const Outcome fresh = runCommand({"-s", "7", "--output=" + path("new.txt"), "6", "9"});
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(readFile(path("new.txt")), dialogueMaze("6 9", 7));
  EXPECT_EQ(listing(), (std::vector<std::string>{"new.txt", "out.txt"}));

  const Outcome noFolder = runCommand({"-o", path("none/out.txt"), "3", "3"});
  EXPECT_EQ(noFolder.status, 1);
  EXPECT_EQ(noFolder.err,
            "maze: cannot write '" + path("none/out.txt") + "': No such file or directory\n");
}

TEST_F(OutputFileTest, ADashIsStandardOutput) {
  const std::filesystem::path before = std::filesystem::current_path();
  // From inside the test's folder, a file wrongly made as "-" or "maze.txt" would show in the
  // listing below.
  std::filesystem::current_path(folder_.path());
  const Outcome operands = runCommand({"-s", "7", "-o", "-", "6", "9"});
  const Outcome dialogue = runCommand({"-s", "7", "--output=-"}, "6 9\n");
  // The last -o counts, and the file named by the earlier one must not be made.
  const Outcome lastWins = runCommand({"-s", "7", "-o", "maze.txt", "-o", "-", "6", "9"});
  std::filesystem::current_path(before);
  EXPECT_EQ(operands.status, 0);
  EXPECT_EQ(operands.out, dialogueMaze("6 9", 7));
  EXPECT_EQ(dialogue.out, "# rows? # cols? " + dialogueMaze("6 9", 7));
  EXPECT_EQ(lastWins.out, dialogueMaze("6 9", 7));
  EXPECT_EQ(listing(), std::vector<std::string>{}) << "no file named '-'";
}

TEST_F(OutputFileTest, AFullDiskLeavesTheOldFile) {
  const std::string target = path("out.txt");
  writeFile(target, "old\n");
  // The maze's picture is 180 kB: the disk fills part way through it.
  const Outcome run = [&] {
    const FileSizeLimit fullAt64k(64 << 10);
    return runCommand({"-o", target, "300", "300"});
  }();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "maze: cannot write '" + target + "': File too large\n");
  EXPECT_EQ(readFile(target), "old\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
}

TEST_F(OutputFileTest, WritesDevicesInPlace) {
  // A node of the test's own for the device that /dev/full is, so that the machine's stays
  // untouched; only root may make one.
  const std::string full = path("full");
  if (mknod(full.c_str(), S_IFCHR | 0600, makedev(1, 7)) != 0)
    GTEST_SKIP() << "making a device node needs root: " << std::strerror(errno);
  const Outcome onFull = runCommand({"-o", full, "300", "300"});
  EXPECT_EQ(onFull.status, 1);
  EXPECT_EQ(onFull.err, "maze: cannot write '" + full + "': No space left on device\n");
  struct stat status {};
  ASSERT_EQ(stat(full.c_str(), &status), 0);
  // Writing a new file and renaming it over the target would have left a regular file here.
  EXPECT_TRUE(S_ISCHR(status.st_mode)) << "the device is still a device";
  EXPECT_EQ(listing(), std::vector<std::string>{"full"});
}

TEST_F(OutputFileTest, WritesPipesInPlace) {
  struct stat status {};
  const std::string fifo = path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a pipe for reading waits for a writer, and the other way round, so the reader needs a
  // thread of its own, started before the command runs.
  std::thread reader([&] { received = readFile(fifo); });
  const Outcome throughPipe = runCommand({"-s", "7", "-o", fifo, "6", "9"});
  // The text may be read only after the join, as the thread writes to it until then.
  reader.join();
  EXPECT_EQ(throughPipe.status, 0);
  EXPECT_EQ(received, dialogueMaze("6 9", 7));
  ASSERT_EQ(stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
  EXPECT_EQ(listing(), std::vector<std::string>{"pipe"});
}

TEST_F(OutputFileTest, AnInterruptedRunLeavesNothingBehind) {
  const std::string target = path("out.txt");
  writeFile(target, "old\n");
  const pid_t child = fork();
  if (child == 0) {
    // 100 million cells: below the limit on cells, so the run is accepted, and long enough to be
    // still going when the signal comes.
    execMaze({"-o", target, "10000", "10000"});
  }
  usleep(300'000);
  kill(child, SIGINT);
  int status = 0;
  waitpid(child, &status, 0);
  // The run must die of the signal itself; an exit with a status of its own would not pass.
  EXPECT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(readFile(target), "old\n");
  EXPECT_EQ(listing(), std::vector<std::string>{"out.txt"});
}

// ---- Progress ------------------------------------------------------------------------------

// How a long run meets its standard error.
struct StandardError {
  bool onTerminal = true;      // a terminal of the test's own, else a file
  unsigned short columns = 0;  // the terminal's width, when it tells one
  const char* term = "xterm";  // TERM, or none
  int signalOnProgress = 0;    // sent once the progress line shows
};

struct LongRun {
  std::string err;  // what standard error received
  int status = -1;  // as waitpid gives it
};

// Runs `maze -s 7 --threads=1 args...` (on one thread, so that it lasts well past the progress
// line's quiet start) with standard error as asked and standard output on the test's.
LongRun runLong(const std::vector<std::string>& args, const StandardError& how = {}) {
  LongRun run;
  int master = -1;
  int slave = -1;
  winsize size{};
  size.ws_col = how.columns;
  size.ws_row = how.columns != 0 ? 24 : 0;
  if (how.onTerminal && openpty(&master, &slave, nullptr, nullptr, &size) != 0) return run;
  const TempFolder folder("maze-err");
  const std::string errName = folder.path("stderr");
  // The descriptor closes itself when the child runs the program, but its copy made by dup2 as
  // number 2 stays open.
  const int errFile =
      how.onTerminal ? -1 : open(errName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  std::vector<std::string> oneThread = {"-s", "7", "--threads=1"};
  oneThread.insert(oneThread.end(), args.begin(), args.end());
  const pid_t child = fork();
  if (child == 0) {
    dup2(how.onTerminal ? slave : errFile, 2);
    // Set in the child after the fork, so the test's own environment does not change.
    if (how.term != nullptr) {
      setenv("TERM", how.term, 1);
    } else {
      unsetenv("TERM");
    }
    execMaze(oneThread);
  }
  if (how.onTerminal) {
    // The parent has to give up its own copy of this end. While it is open, reading the other end
    // would not stop when the child exits.
    close(slave);
    char buffer[4096];
    bool signalled = false;
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      // A minute without output or an end stops the reading, so a silent child does not hold up
      // this loop.
      if (poll(&ready, 1, 60'000) <= 0) break;
      const ssize_t got = read(master, buffer, sizeof buffer);
      // On Linux, reading fails once the last holder of the terminal's other end has closed it, so
      // an error here is the normal end.
      if (got <= 0) break;
      run.err.append(buffer, static_cast<size_t>(got));
      // Searches all the text so far, not just the last piece, since the words may be split
      // between two reads. The flag keeps the signal from being sent again.
      if (how.signalOnProgress != 0 && !signalled &&
          run.err.find("maze: generating: ") != std::string::npos) {
        kill(child, how.signalOnProgress);
        signalled = true;
      }
    }
    close(master);
  }
  waitpid(child, &run.status, 0);
  // Read after waitpid, when the child has written all it will.
  if (!how.onTerminal) {
    run.err = readFile(errName);
    close(errFile);
  }
  return run;
}

// The lines that the progress line drew, one for each carriage return, erase sequences left out.
std::vector<std::string> drawnLines(const std::string& err) {
  std::vector<std::string> lines;
  for (size_t at = err.find('\r'); at != std::string::npos;) {
    const size_t next = err.find('\r', at + 1);
    // Example: "\rab\x1b[K\r\x1b[K" is cut into "ab\x1b[K" and "\x1b[K". The first gives "ab"; the
    // second is empty without its sequence and is dropped below, as are the blanks that erase a
    // line on a dumb terminal.
    std::string line = err.substr(at + 1, next == std::string::npos ? next : next - at - 1);
    if (const size_t erase = line.find("\x1b[K"); erase != std::string::npos) line.erase(erase);
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    at = next;
  }
  return lines;
}

TEST_F(OutputFileTest, ProgressShowsOnATerminalOnlyAndIsErased) {
  const LongRun shown = runLong({"-o", path("maze.txt"), "4000", "4000"});
  EXPECT_NE(shown.err.find("\rmaze: generating: "), std::string::npos) << shown.err;
  EXPECT_NE(shown.err.find(" open cells, "), std::string::npos) << shown.err;
  // Guards the substr below: with fewer than 4 characters the subtraction would wrap round.
  ASSERT_GE(shown.err.size(), 4u);
  EXPECT_EQ(shown.err.substr(shown.err.size() - 4), "\r\x1b[K") << "erased at the end";
  const std::string picture = readFile(path("maze.txt"));
  EXPECT_EQ(picture.find("maze:"), std::string::npos) << "never in the picture";
  // 8001 is 2 x 4000 + 1, and the product 64024002; with the one byte more the file has 64024003.
  // Progress text that slipped into the picture would change this size.
  EXPECT_EQ(picture.size(), 1 + 8001u * 8002u);

  StandardError onFile;
  onFile.onTerminal = false;
  EXPECT_EQ(runLong({"-o", path("again.txt"), "4000", "4000"}, onFile).err, "")
      << "nothing on a file";
  // The seed is the same, so showing progress or not must make no difference to the picture.
  EXPECT_EQ(readFile(path("again.txt")), picture);
}

TEST_F(OutputFileTest, ProgressFitsTheTerminal) {
  // How the parts of a progress line end; a line cut short ends as one of them.
  const std::vector<std::string> partEnds = {"maze", "generating", "open cells", "openings",
                                             " s",   "writing",    " bytes"};
  const auto endsAPart = [&](const std::string& line) {
    return std::any_of(partEnds.begin(), partEnds.end(), [&](const std::string& end) {
      // The length is compared first, as the subtraction on the next line would wrap round for a
      // line shorter than the ending.
      return line.size() >= end.size() &&
             line.compare(line.size() - end.size(), end.size(), end) == 0;
    });
  };
  // At 12 columns a line has at most 11 characters. "maze: writing" has 13 and "maze: generating"
  // 16, so just "maze" can be left.
  for (const size_t columns : {40u, 30u, 12u}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    StandardError narrow;
    narrow.columns = static_cast<unsigned short>(columns);
    const LongRun run = runLong({"-o", path("maze.txt"), "4000", "4000"}, narrow);
    EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
    const std::vector<std::string> lines = drawnLines(run.err);
    EXPECT_FALSE(lines.empty()) << run.err;
    for (const std::string& line : lines) {
      // Strictly less than the width: the last column stays free.
      EXPECT_LT(line.size(), columns) << line;
      // Cut between its parts: no number shown short.
      EXPECT_TRUE(endsAPart(line)) << line;
    }
  }
}

TEST_F(OutputFileTest, ProgressIsErasedWhenTheRunIsInterrupted) {
  for (const int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    StandardError interrupted;
    // Sent once the line is showing, so there is something to erase when the signal arrives.
    interrupted.signalOnProgress = number;
    const LongRun run = runLong({"-o", path("maze.txt"), "4000", "4000"}, interrupted);
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == number) << run.status;
    ASSERT_GE(run.err.size(), 4u);
    EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\x1b[K") << run.err;
    // There was no file before the run, so neither the target nor a partly written file may
    // remain.
    EXPECT_EQ(listing(), std::vector<std::string>{});
  }
}

TEST_F(OutputFileTest, ProgressOnADumbTerminalIsBlanksAndCarriageReturns) {
  // The cast gives both entries the same type, which the list needs. The null pointer makes
  // runLong remove TERM from the child's environment.
  for (const char* term : {"dumb", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(term != nullptr ? term : "no TERM");
    StandardError dumb;
    dumb.term = term;
    const LongRun run = runLong({"-o", path("maze.txt"), "4000", "4000"}, dumb);
    EXPECT_NE(run.err.find("\rmaze: generating: "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no control sequence";
    size_t longest = 0;
    for (const std::string& line : drawnLines(run.err)) longest = std::max(longest, line.size());
    // With no erase sequence to use, the line is wiped by as many blanks as the longest line
    // drawn, between two carriage returns. For a longest line of 30 characters that is 32 bytes.
    const std::string erased = "\r" + std::string(longest, ' ') + "\r";
    ASSERT_GE(run.err.size(), erased.size());
    EXPECT_EQ(run.err.substr(run.err.size() - erased.size()), erased) << "blanked at the end";
  }
}

TEST_F(OutputFileTest, ProgressOfAnImageCountsItsRows) {
  const LongRun run = runLong({"-f", "png", "--scale=4", "-o", path("maze.png"), "4000", "4000"});
  EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0);
  EXPECT_NE(run.err.find("\rmaze: writing: "), std::string::npos) << run.err;
  for (const std::string& line : drawnLines(run.err)) {
    // The lines of the generating phase come through the same terminal and have another form.
    if (line.rfind("maze: writing: ", 0) != 0) continue;
    unsigned long long done = 0;
    unsigned long long total = 0;
    EXPECT_EQ(
        std::sscanf(line.c_str(), "maze: writing: %llu of %llu rows of cells, ", &done, &total), 2)
        << line;
    // The total is the maze's 4000 rows of cells, whatever the scale; rows of pixels would be
    // more.
    EXPECT_EQ(total, 4000u) << line;
    EXPECT_LE(done, total) << line;
  }
}

}  // namespace
}  // namespace maze::testing
