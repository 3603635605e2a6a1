"""Prints the solved maze of seed 7 at 20 x 40 from the maze module found under the prefix
given, as `maze --solve -f FORM -s 7 20 40` prints it, FORM the second argument (text, unicode
or svg; text when none)."""
import sys

import maze

if not maze.__file__.startswith(sys.argv[1]):
    sys.exit(f"maze imported from {maze.__file__}, not from {sys.argv[1]}")
form = sys.argv[2] if len(sys.argv) > 2 else "text"
grid = maze.generate(20, 40, 7)
picture = {"text": maze.to_text, "unicode": maze.to_unicode, "svg": maze.to_svg}[form]
sys.stdout.buffer.write(picture(grid, maze.solve(grid)).encode())
