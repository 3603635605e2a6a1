#!/usr/bin/env python3
"""The Python module beside the C++ library and the program, interleaved round by round.

- generate_many: 10000 mazes of 100 x 100 (seeds 1 to 10000) and 1000 of 300 x 300, on one
  thread and on every CPU, beside maze_bench's manyIntoBuffer on the same case;
- one maze of 3000 x 3000, seed 7: maze.generate beside the program's whole run,
  `maze -s 7 -o /dev/null 3000 3000`, and beside a whole Python run that makes it.

From the top of the tree, after `cmake --preset release && cmake --build --preset release`:

    PYTHONPATH=build/release/maze/python /usr/bin/python3 bench/many_bench.py build/release
"""
import argparse
import json
import os
import subprocess
import sys
import time


import maze


def seconds(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def cxx_seconds(bench, rows, cols, count, threads):
    """maze_bench's manyIntoBuffer for the case: seconds for all the mazes."""
    name = f"manyIntoBuffer/rows:{rows}/cols:{cols}/count:{count}/threads:{threads}/"
    run = subprocess.run([bench, f"--benchmark_filter=^{name}", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True)
    (case,) = json.loads(run.stdout)["benchmarks"]
    assert case["time_unit"] == "ms", case
    return case["real_time"] / 1000


def whole_run(command):
    return seconds(lambda: subprocess.run(command, check=True, stdout=subprocess.DEVNULL))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", help="the release build folder, e.g. build/release")
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    bench = os.path.join(args.build, "bench", "maze_bench")
    program = os.path.join(args.build, "maze", "maze")

    grid = maze.generate(3000, 3000, 7)
    same = maze.to_text(grid).encode() == subprocess.run(
        [program, "-s", "7", "3000", "3000"], check=True, capture_output=True).stdout
    print(f"3000 x 3000, seed 7: the module's cells are the program's: {same}")

    cases = [(100, 100, 10000), (300, 300, 1000)]
    times = {}
    for round_ in range(1, args.rounds + 1):
        for rows, cols, count in cases:
            for threads in (1, 0):
                seeds = range(1, count + 1)
                python = seconds(lambda: maze.generate_many(rows, cols, seeds, threads=threads))
                cxx = cxx_seconds(bench, rows, cols, count, threads)
                times.setdefault((rows, cols, count, threads), []).append((python, cxx))
                print(f"round {round_}: {count} x {rows} x {cols}, threads {threads or 'all'}: "
                      f"Python {python:.3f} s, C++ {cxx:.3f} s", flush=True)
        one = seconds(lambda: maze.generate(3000, 3000, 7))
        run = whole_run([program, "-s", "7", "-o", os.devnull, "3000", "3000"])
        script = "import maze; maze.generate(3000, 3000, 7)"
        python_run = whole_run([sys.executable, "-c", script])
        times.setdefault("one", []).append((one, run, python_run))
        print(f"round {round_}: 3000 x 3000: maze.generate {one:.3f} s, the program's run "
              f"{run:.3f} s, a Python run {python_run:.3f} s", flush=True)

    print("\nbest of the rounds:")
    for rows, cols, count in cases:
        single = [min(t) for t in zip(*times[(rows, cols, count, 1)])]
        every = [min(t) for t in zip(*times[(rows, cols, count, 0)])]
        print(f"{count} x {rows} x {cols}: one thread Python {single[0]:.3f} s, C++ "
              f"{single[1]:.3f} s; all CPUs Python {every[0]:.3f} s, C++ {every[1]:.3f} s; "
              f"speed-up Python {single[0] / every[0]:.1f}x, C++ {single[1] / every[1]:.1f}x; "
              f"Python / C++ on all CPUs {every[0] / every[1]:.3f}")
    one, run, python_run = (min(t) for t in zip(*times["one"]))
    print(f"3000 x 3000: maze.generate {one:.3f} s, the program's run {run:.3f} s "
          f"(ratio {one / run:.3f}), a Python run {python_run:.3f} s "
          f"(ratio {python_run / run:.3f})")


if __name__ == "__main__":
    main()
