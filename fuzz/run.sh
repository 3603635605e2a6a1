#!/usr/bin/env bash
# Replays the checked-in corpus, then fuzzes each target for a bounded time, writing new inputs
# to a scratch folder only: maze_fuzz (command lines and dialogues) from the corpus, and
# solver_fuzz (grids for the path search) from nothing.  Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$build/fuzz/maze_fuzz" -runs=0 "$here/corpus"
mkdir "$scratch/maze" "$scratch/solver"
"$build/fuzz/maze_fuzz" -max_total_time="$seconds" -max_len=64 -timeout=10 -print_final_stats=1 \
  "$scratch/maze" "$here/corpus"
"$build/fuzz/solver_fuzz" -max_total_time="$seconds" -max_len=600 -timeout=10 \
  -print_final_stats=1 "$scratch/solver"
