// Uses the installed library as any other project would: prints the solved maze of seed 7 at
// 20 x 40 as `maze --solve -f FORM -s 7 20 40` does, FORM its argument (text, unicode or svg;
// text when none), after a few checks of its own.
#include <maze/maze.h>

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  const maze::Maze made = maze::generate(20, 40, 7);
  int64_t handed = 0;
  bool same = true;
  maze::generateMany(20, 40, 6, 3, [&](const maze::Maze& each) {
    same = same && (each.seed() != 7 || each == made);
    ++handed;
  });
  if (handed != 3 || !same || !made.isOpen(0, 0)) return 1;
  const std::string form = argc > 1 ? argv[1] : "text";
  const maze::Path path = maze::solve(made);
  const std::string picture = form == "unicode" ? maze::toUnicode(made, path)
                              : form == "svg"   ? maze::toSvg(made, path)
                                                : maze::toText(made, path);
  return std::fwrite(picture.data(), 1, picture.size(), stdout) == picture.size() ? 0 : 1;
}
