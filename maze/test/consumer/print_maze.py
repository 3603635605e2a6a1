"""Prints the solved maze of seed 7 at 20 x 40 from the maze module found under the prefix
given, as `maze --solve -s 7 20 40` prints it."""
import sys

import maze

if not maze.__file__.startswith(sys.argv[1]):
    sys.exit(f"maze imported from {maze.__file__}, not from {sys.argv[1]}")
grid = maze.generate(20, 40, 7)
sys.stdout.write(maze.to_text(grid, maze.solve(grid)))
