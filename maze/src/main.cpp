#include <cstdio>
#include <ctime>

#include "maze/program.h"

int main() {
  return maze::runProgram(stdin, stdout, stderr, [] { return std::time(nullptr); });
}
