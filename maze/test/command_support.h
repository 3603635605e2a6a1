// Running the program's command line in this process, on in-memory files.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "maze/program.h"
#include "memory_file.h"

namespace maze::testing {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// The second that the runs take for the current one.
inline constexpr std::time_t kNow = 1'800'000'123;

// Runs `maze args...` with input on standard input (an empty file when there is none).
inline Outcome runCommand(std::vector<std::string> args, std::string input = "") {
  args.insert(args.begin(), "maze");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::FILE* in = input.empty() ? std::tmpfile() : fmemopen(input.data(), input.size(), "r");
  MemoryFile out;
  MemoryFile err;
  const int status = runProgram(static_cast<int>(args.size()), argv.data(), in, out.get(),
                                err.get(), [] { return kNow; });
  std::fclose(in);
  return {status, out.text(), err.text()};
}

}  // namespace maze::testing
