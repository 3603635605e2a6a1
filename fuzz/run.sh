#!/usr/bin/env bash
# Replays the checked-in corpus, then fuzzes for a bounded time, writing new inputs to a
# scratch folder only.  Usage: fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
target="$build/fuzz/maze_fuzz"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$target" -runs=0 "$here/corpus"
"$target" -max_total_time="$seconds" -max_len=64 -timeout=10 -print_final_stats=1 \
  "$scratch" "$here/corpus"
