/*
 * Runs the program on the standard streams, with std::time as clock.
 */
#include <cstdio>
#include <ctime>

#include "maze/program.h"

int main(int argc, char** argv) {
  return maze::runProgram(argc, argv, stdin, stdout, stderr, [] { return std::time(nullptr); });
}
