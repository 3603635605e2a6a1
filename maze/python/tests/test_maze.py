"""The Python module against the program: the same mazes, pictures, paths and images."""
import ctypes
import errno
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import pytest

import maze

PROGRAM = os.environ["MAZE_EXECUTABLE"]


def program(*args):
    """The program's standard output for these arguments."""
    return subprocess.run([PROGRAM, *map(str, args)], check=True, capture_output=True,
                          stdin=subprocess.DEVNULL).stdout


# Grids that take each of the generator's ways: the smallest ones, thin ones, cached ones, ones
# whose openings get stuck, and grids of more than 131072 cells.
SIZES = [
    pytest.param(1, 1, 5, id="one cell"),
    pytest.param(1, 2, 9, id="two cells in a row"),
    pytest.param(2, 1, 9, id="two cells in a column"),
    pytest.param(4, 7, 123, id="small"),
    pytest.param(20, 40, 7, id="the README's"),
    pytest.param(31, 17, 4294967295, id="the largest seed"),
    pytest.param(1, 50, 3, id="one row"),
    pytest.param(50, 1, 3, id="one column"),
    pytest.param(100, 100, 1, id="cached"),
    pytest.param(300, 300, 7, id="stuck openings"),
    pytest.param(400, 500, 42, id="larger than cached"),
    pytest.param(1, 300000, 11, id="a long row"),
]


@pytest.mark.parametrize("rows,cols,seed", SIZES)
def test_text_is_the_programs_picture(rows, cols, seed):
    grid = maze.generate(rows, cols, seed)
    assert grid.shape == (rows, cols)
    assert grid.dtype == np.uint8
    assert set(np.unique(grid).tolist()) <= {0, 1}
    assert maze.to_text(grid).encode() == program("-s", seed, rows, cols)
    assert (maze.to_text(grid, maze.solve(grid)).encode() ==
            program("--solve", "-s", seed, rows, cols))


# The pictures of the module but the plain and solved text (above), each beside the program's
# options that print the same one.
FORMS = [
    pytest.param(["--solve", "--color=always"], lambda grid, path: maze.to_text(grid, path, True),
                 id="text, solved in colour"),
    pytest.param(["--color=always"], lambda grid, path: maze.to_text(grid, color=True),
                 id="text, colour and no path"),
    pytest.param(["-f", "unicode"], lambda grid, path: maze.to_unicode(grid), id="unicode"),
    pytest.param(["-f", "unicode", "--solve"], lambda grid, path: maze.to_unicode(grid, path),
                 id="unicode, solved"),
    pytest.param(["-f", "unicode", "--solve", "--color=always"],
                 lambda grid, path: maze.to_unicode(grid, path, color=True),
                 id="unicode, solved in colour"),
]


@pytest.mark.parametrize("options,picture", FORMS)
@pytest.mark.parametrize("rows,cols,seed", [
    pytest.param(1, 1, 5, id="one cell"),
    pytest.param(2, 1, 9, id="two cells in a column"),
    pytest.param(20, 40, 7, id="the README's"),
    pytest.param(1, 50, 3, id="one row"),
    pytest.param(400, 500, 42, id="larger than cached"),
])
def test_each_picture_is_the_programs(rows, cols, seed, options, picture):
    grid = maze.generate(rows, cols, seed)
    assert (picture(grid, maze.solve(grid)).encode() ==
            program(*options, "-s", seed, rows, cols))


def test_cells_are_the_same_on_any_number_of_threads():
    one = maze.generate(700, 600, 3, threads=1)
    for threads in (2, 4, 0):
        np.testing.assert_array_equal(maze.generate(700, 600, 3, threads=threads), one)


def c_time():
    """The second as the C library's time() gives it, the clock the module reads: it may lag
    time.time() by a clock tick, and so be a second behind it just after a second begins."""
    libc = ctypes.CDLL(None)
    libc.time.restype = ctypes.c_long
    return libc.time(None)


def test_seed_none_is_the_current_second():
    before = c_time()
    grid = maze.generate(30, 30)
    after = c_time()
    assert any(np.array_equal(grid, maze.generate(30, 30, seed))
               for seed in range(before, after + 1))


def test_generate_many_is_generate_seed_by_seed():
    seeds = [5, 5, 0, 4294967295, 77, 1, 300]
    for threads in (1, 3, 0):
        many = maze.generate_many(13, 17, seeds, threads=threads)
        assert many.shape == (len(seeds), 13, 17)
        assert many.dtype == np.uint8
        for i, seed in enumerate(seeds):
            np.testing.assert_array_equal(many[i], maze.generate(13, 17, seed), f"maze {i}")
    np.testing.assert_array_equal(maze.generate_many(13, 17, np.arange(3, 9)),
                                  maze.generate_many(13, 17, range(3, 9)))
    assert maze.generate_many(4, 4, []).shape == (0, 4, 4)


def test_the_path_joins_the_ends_through_open_cells():
    grid = maze.generate(60, 80, 12)
    path = maze.solve(grid)
    assert path.shape[1] == 2
    assert path[0].tolist() == [0, 0]
    assert path[-1].tolist() == [59, 79]
    assert (np.abs(np.diff(path, axis=0)).sum(axis=1) == 1).all()
    assert (grid[path[:, 0], path[:, 1]] == 1).all()


def test_grids_of_the_callers_own():
    # The worked example: row 0 open, wall, wall; row 1 open; any value but 0 is open.
    expected = "\n+-+-+-+\n| |*|*|\n+-+-+-+\n| | | |\n+-+-+-+\n"
    for grid in ([[1, 0, 0], [7, 1, 256]], np.array([[True, False, False], [True] * 3]),
                 np.array([[0.5, 0, 0], [1, 1, -1]])):
        assert maze.to_text(grid) == expected
        assert maze.solve(grid).tolist() == [[0, 0], [1, 0], [1, 1], [1, 2]]
        assert (maze.to_text(grid, maze.solve(grid)) ==
                "\n+-+-+-+\n|.|*|*|\n+-+-+-+\n|.|.|.|\n+-+-+-+\n")
    assert maze.solve([[1, 0], [0, 1]]).shape == (0, 2)
    assert maze.to_text([[1, 0], [0, 1]], []) == "\n+-+-+\n| |*|\n+-+-+\n|*| |\n+-+-+\n"


def test_images_are_the_programs_images():
    grid = maze.generate(20, 40, 7)
    path = maze.solve(grid)
    assert maze.to_png(grid) == program("-f", "png", "-s", 7, 20, 40)
    assert (maze.to_png(grid, solution=path, scale=3) ==
            program("-f", "png", "--solve", "--scale=3", "-s", 7, 20, 40))
    with tempfile.TemporaryDirectory() as folder:
        file = Path(folder) / "maze.png"
        assert maze.to_png(grid, file, solution=path) is None
        assert file.read_bytes() == program("-f", "png", "--solve", "-s", 7, 20, 40)
        with pytest.raises(OSError) as raised:
            maze.to_png(grid, str(Path(folder) / "no such folder" / "maze.png"))
        assert raised.value.errno == errno.ENOENT
        assert os.listdir(folder) == ["maze.png"]


def test_svg_is_the_programs_document():
    grid = maze.generate(20, 40, 7)
    path = maze.solve(grid)
    assert maze.to_svg(grid).encode() == program("-f", "svg", "-s", 7, 20, 40)
    assert (maze.to_svg(grid, path).encode() ==
            program("-f", "svg", "--solve", "-s", 7, 20, 40))
    assert (maze.to_svg(grid, solution=path, scale=3).encode() ==
            program("-f", "svg", "--solve", "--scale=3", "-s", 7, 20, 40))


def test_images_too_large_are_refused_as_the_program_refuses_them():
    grid = np.ones((1, 40000), np.uint8)
    for options, call in [
            (["-f", "svg"], lambda grid: maze.to_svg(grid)),
            (["-f", "svg", "--scale=2"], lambda grid: maze.to_svg(grid, scale=2)),
            (["-f", "png", "--scale=64"], lambda grid: maze.to_png(grid, scale=64))]:
        run = subprocess.run([PROGRAM, *options, "1", "40000"], capture_output=True,
                             stdin=subprocess.DEVNULL, text=True)
        assert run.returncode == 1
        with pytest.raises(ValueError) as raised:
            call(grid)
        # The same words, up to the advice that names the program's option.
        assert str(raised.value).split(";")[0] == run.stderr.rstrip("\n").split(";")[0]


GRID = np.ones((3, 4), np.uint8)


@pytest.mark.parametrize("call", [
    pytest.param(lambda: maze.generate(0, 5, 1), id="no rows"),
    pytest.param(lambda: maze.generate(5, 0, 1), id="no columns"),
    pytest.param(lambda: maze.generate(-1, 5, 1), id="negative rows"),
    pytest.param(lambda: maze.generate(2**40, 1, 1), id="rows past 64 bits' worth"),
    pytest.param(lambda: maze.generate(maze.MAX_CELLS, 2, 1), id="too many cells"),
    pytest.param(lambda: maze.generate(3, 3, -1), id="a negative seed"),
    pytest.param(lambda: maze.generate(3, 3, 2**32), id="a seed past 32 bits"),
    pytest.param(lambda: maze.generate(3, 3, 1, threads=-1), id="negative threads"),
    pytest.param(lambda: maze.generate_many(3, 3, [1, -1]), id="a bad seed among many"),
    pytest.param(lambda: maze.generate_many(0, 3, [1]), id="many with no rows"),
    pytest.param(lambda: maze.solve(np.ones(5)), id="a grid of one dimension"),
    pytest.param(lambda: maze.solve(np.ones((2, 2, 2))), id="a grid of three dimensions"),
    pytest.param(lambda: maze.solve(np.ones((0, 3))), id="a grid with no rows"),
    pytest.param(lambda: maze.to_text(GRID, [[0, 0], [3, 0]]), id="a solution off the grid"),
    pytest.param(lambda: maze.to_text([[1, 0]], [[0, 0], [0, 1]]), id="a solution in a wall"),
    pytest.param(lambda: maze.to_text(GRID, [0, 1, 2]), id="a solution not of pairs"),
    pytest.param(lambda: maze.to_png(GRID, scale=65), id="scale 65"),
    pytest.param(lambda: maze.to_png(GRID, scale=-1), id="scale -1"),
    pytest.param(lambda: maze.to_unicode([[1, 0]], [[0, 0], [0, 1]]),
                 id="a unicode solution in a wall"),
    pytest.param(lambda: maze.to_svg(GRID, [[0, 4]]), id="an SVG solution off the grid"),
    pytest.param(lambda: maze.to_svg(GRID, scale=65), id="SVG scale 65"),
    pytest.param(lambda: maze.to_svg(GRID, scale=-1), id="SVG scale -1"),
])
def test_bad_input_is_a_value_error(call):
    with pytest.raises(ValueError):
        call()


def test_not_a_number_is_a_type_error():
    with pytest.raises(TypeError):
        maze.generate("20", 40)


def test_memory_that_cannot_be_had_is_a_memory_error():
    with pytest.raises(MemoryError):
        maze.generate_many(10000, 20000, range(100000))
    # 200 million cells need 800 MB a block; the process may have 1 GiB in all.
    script = ("import resource, sys\n"
              "resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))\n"
              "import maze\n"
              "try:\n"
              "    maze.generate(10000, 20000, 1)\n"
              "except MemoryError:\n"
              "    sys.exit(3)\n")
    run = subprocess.run([sys.executable, "-c", script], capture_output=True,
                         env=dict(os.environ, OPENBLAS_NUM_THREADS="1"))
    assert run.returncode == 3, run.stderr


def test_every_function_says_what_it_does():
    assert "maze program" in maze.__doc__
    for name in ("generate", "generate_many", "solve", "to_text", "to_unicode", "to_png",
                 "to_svg"):
        doc = getattr(maze, name).__doc__
        assert doc.startswith(name + "("), doc
        assert len(doc.splitlines()) > 3, doc
