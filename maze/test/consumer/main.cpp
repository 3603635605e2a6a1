// Uses the installed library as any other project would: prints the solved maze of seed 7 at
// 20 x 40, as `maze --solve -s 7 20 40` does, after a few checks of its own.
#include <maze/maze.h>

#include <cstdint>
#include <cstdio>

int main() {
  const maze::Maze made = maze::generate(20, 40, 7);
  int64_t handed = 0;
  bool same = true;
  maze::generateMany(20, 40, 6, 3, [&](const maze::Maze& each) {
    same = same && (each.seed() != 7 || each == made);
    ++handed;
  });
  if (handed != 3 || !same || !made.isOpen(0, 0)) return 1;
  const std::string picture = maze::toText(made, maze::solve(made));
  return std::fwrite(picture.data(), 1, picture.size(), stdout) == picture.size() ? 0 : 1;
}
