#!/usr/bin/env bash
# Whole runs of the program as a user makes them: the built maze started as a process, exec to
# exit, its maze sent to /dev/null, timed by /usr/bin/time (wall, user and system seconds). Each
# case runs in every variant (the default threads, --threads=2, --threads=1, the default with
# --solve, and the plain one-draw-at-a-time program, bench/plain_maze.cpp) and in every mode: idle, loaded (all CPUs but
# two kept busy by shell loops that this script starts and always stops) and nice (loaded, the
# program at nice 19). Variants and modes are interleaved run by run, each round in an order of
# its own, so that a machine whose speed drifts over minutes drifts for all of them alike and no
# variant always comes first, or always after the same one. Prints, for each mode, case and
# variant, the median, fastest and slowest wall time, the spread (slowest / fastest) and the
# median user and system times; the load that the runs met (procs_running in /proc/stat,
# sampled before each run, less the busy loops of the script itself); and the CPU time that a
# virtual machine's host took from the machine's CPUs while they ran (steal in /proc/stat, in
# CPU seconds over all the CPUs, the mean of the runs; 0 where nothing takes it).
#
# Usage: bench/whole_runs.sh [-b BUILD_DIR] [-n RUNS] [-m MODES] [-v VARIANTS] [-s SEED]
#                            [-p SECONDS] [-o RESULTS.tsv] [ROWSxCOLS ...]
#   defaults: -b build/release -n 5 -m idle,loaded -v default,threads2,threads1,plain -s 7,
#   -p 0, cases 3000x3000 1x20000000. -p pauses that long before each run, untimed: where the
#   memory that a run frees is taken back from the system within seconds (a virtual machine's
#   host may do so), a run right after another finds its pages faster than a user's first run in
#   a while does, and -p 10 measures the run that such a user makes (docs/performance.md, "The
#   pages of a first run in a while"). Build first: cmake --preset release && cmake --build
#   --preset release. A variant VARIANT@DIR runs the build in DIR instead, so that two
#   builds can be compared in one interleaved run. The plain program takes about 3 s of CPU on
#   3000 x 3000 and far longer on grids whose openings get stuck (seed 7 at 300 x 300).
#   Example: bench/whole_runs.sh -m idle,loaded,nice -v default,threads1,default@build/old 3000x3000
set -euo pipefail

build=build/release
runs=5
modes=idle,loaded
variants=default,threads2,threads1,plain
seed=7
pause=0
results=
while getopts b:n:m:v:s:p:o:h option; do
  case $option in
    b) build=$OPTARG ;;
    n) runs=$OPTARG ;;
    m) modes=$OPTARG ;;
    v) variants=$OPTARG ;;
    s) seed=$OPTARG ;;
    p) pause=$OPTARG ;;
    o) results=$OPTARG ;;
    *) sed -n '2,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 1 ;;
  esac
done
shift $((OPTIND - 1))
[[ $pause =~ ^[0-9]+([.][0-9]+)?$ ]] || { echo "whole_runs.sh: invalid pause: '$pause'" >&2; exit 1; }
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(3000x3000 1x20000000)

IFS=, read -r -a variantList <<<"$variants"
for variant in "${variantList[@]}"; do
  dir=$build
  [[ $variant != *@* ]] || dir=${variant#*@}
  program=$dir/maze/maze
  [[ $variant != plain* ]] || program=$dir/bench/maze_plain
  [ -x "$program" ] || { echo "whole_runs.sh: no program at $program (build it first)" >&2; exit 1; }
done

cpus=$(nproc)
busyCount=$((cpus > 2 ? cpus - 2 : 0))
busy=()
stopBusy() {
  if [ ${#busy[@]} -gt 0 ]; then
    kill "${busy[@]}" 2>/dev/null || true
    wait "${busy[@]}" 2>/dev/null || true
  fi
  busy=()
}
startBusy() {
  for ((k = 0; k < busyCount; ++k)); do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
  sleep 0.5  # the loops get going before the first timed run
}
scratch=$(mktemp -d)
timed=  # the timed run in progress, if any
trap '[ -z "$timed" ] || { pkill -P "$timed"; kill "$timed"; } 2>/dev/null; stopBusy; rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM

procsRunning() { awk '$1 == "procs_running" { print $2 }' /proc/stat; }
stealTicks() { awk '$1 == "cpu" { print $9 }' /proc/stat; }
ticksPerSecond=$(getconf CLK_TCK)

# The variants' indices 0 .. COUNT-1 in the order of round ROUND (from 0): the rounds go through
# the rows of a balanced Latin square (0, 1, COUNT-1, 2, COUNT-2, ... shifted by the row, and for
# an odd COUNT the same rows reversed too), so that every variant comes first as often as any
# other, and right after each other variant as often as after any other.
roundOrder() {
  awk -v round="$1" -v count="$2" 'BEGIN {
    rows = count % 2 ? 2 * count : count
    row = round % rows
    for (j = 0; j < count; ++j) {
      base = j == 0 ? 0 : j % 2 ? (j + 1) / 2 : count - j / 2
      order[j] = (base + row) % count
    }
    for (j = 0; j < count; ++j) print order[(row >= count) ? count - 1 - j : j]
  }'
}

# One timed run: appends "mode case variant wall user system others steal" to the table.
timeRun() {
  local mode=$1 grid=$2 variant=$3
  local rows=${grid%x*} cols=${grid#*x}
  local dir=$build kind=$variant
  if [[ $variant == *@* ]]; then
    kind=${variant%%@*}
    dir=${variant#*@}
  fi
  local maze=$dir/maze/maze plain=$dir/bench/maze_plain
  local command=()
  case $kind in
    default) command=("$maze" -s "$seed" "$rows" "$cols") ;;
    threads*) command=("$maze" "--threads=${kind#threads}" -s "$seed" "$rows" "$cols") ;;
    solve) command=("$maze" --solve -s "$seed" "$rows" "$cols") ;;
    plain) command=("$plain" "$seed" "$rows" "$cols") ;;
    *) echo "whole_runs.sh: unknown variant '$variant'" >&2; exit 1 ;;
  esac
  [ "$mode" = nice ] && command=(nice -n 19 "${command[@]}")
  if [ "$pause" != 0 ]; then
    sleep "$pause" &  # waited for, as the run is below
    wait $!
  fi
  # Runnable now, beside this script (1) and its busy loops.
  local others=$(($(procsRunning) - 1 - ${#busy[@]}))
  local stealBefore
  stealBefore=$(stealTicks)
  # In the background and waited for, so that a signal to the script is acted on at once.
  /usr/bin/time -f '%e %U %S' -o "$scratch/time" "${command[@]}" >/dev/null &
  timed=$!
  wait "$timed"
  timed=
  local steal
  steal=$(awk -v ticks=$(($(stealTicks) - stealBefore)) -v hz="$ticksPerSecond" \
    'BEGIN { printf "%.2f", ticks / hz }')
  printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$mode" "$grid" "$variant" "$(tr ' ' '\t' <"$scratch/time")" \
    "$others" "$steal" >>"$scratch/table"
}

IFS=, read -r -a modeList <<<"$modes"
echo "# $(date -u '+%F %T') $cpus CPUs, $busyCount busy loops when loaded; seed $seed; $runs runs;" \
  "a pause of $pause s before each"
echo "# $build ($(git -C "$(dirname "$0")" rev-parse --short HEAD 2>/dev/null || echo '?'))"
echo "# load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$scratch/table"
for ((run = 1; run <= runs; ++run)); do
  for mode in "${modeList[@]}"; do
    case $mode in
      idle) ;;
      loaded | nice) startBusy ;;
      *) echo "whole_runs.sh: unknown mode '$mode'" >&2; exit 1 ;;
    esac
    gridIndex=0
    for grid in "${cases[@]}"; do
      # Each round runs the variants in an order of its own (roundOrder): the first run of a
      # round met the loops just started, and the run after a slow one (the plain program) met
      # memory that the machine had taken back while it ran, its page faults costing several
      # times more system time. Rotated alike each round, the default always came right after
      # the plain program: 0.8 s of system time on 1 x 20000000 beside the loops, against 0.05 s
      # for --threads=2 on the same two threads.
      for k in $(roundOrder "$((run - 1 + gridIndex))" "${#variantList[@]}"); do
        timeRun "$mode" "$grid" "${variantList[k]}"
      done
      gridIndex=$((gridIndex + 1))
    done
    stopBusy
  done
done
echo "# load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
[ -z "$results" ] || cp "$scratch/table" "$results"

# The table: for each mode and case in the order run, and each variant in the order given, the
# figures of its runs.
awk -F'\t' -v variants="$variants" '
  function median(list,   sorted, n, j, k, v) {
    n = split(list, sorted, " ")
    for (j = 2; j <= n; ++j) {  # insertion sort: a handful of runs
      v = sorted[j] + 0
      for (k = j - 1; k >= 1 && sorted[k] + 0 > v; --k) sorted[k + 1] = sorted[k]
      sorted[k + 1] = v
    }
    return n % 2 ? sorted[(n + 1) / 2] : (sorted[n / 2] + sorted[n / 2 + 1]) / 2
  }
  {
    group = $1 "\t" $2
    if (!(group in seen)) { seen[group] = 1; groups[++groupCount] = group }
    key = group "\t" $3
    count[key]++
    wall[key] = wall[key] " " $4; user[key] = user[key] " " $5; sys[key] = sys[key] " " $6
    others[key] += $7
    steal[key] += $8
    if (!(key in least) || $4 < least[key]) least[key] = $4
    if (!(key in most) || $4 > most[key]) most[key] = $4
  }
  END {
    printf "%-7s %-12s %-24s %4s %8s %8s %8s %7s %8s %8s %7s %6s\n", "mode", "case", "variant",
           "runs", "wall_med", "wall_min", "wall_max", "spread", "user_med", "sys_med", "others",
           "steal"
    variantCount = split(variants, variant, ",")
    for (g = 1; g <= groupCount; ++g) for (v = 1; v <= variantCount; ++v) {
      key = groups[g] "\t" variant[v]
      if (!(key in count)) continue
      split(key, part, "\t")
      spread = least[key] > 0 ? most[key] / least[key] : 0
      printf "%-7s %-12s %-24s %4d %8.2f %8.2f %8.2f %7.2f %8.2f %8.2f %7.1f %6.2f\n", part[1],
             part[2], part[3], count[key], median(wall[key]), least[key], most[key], spread,
             median(user[key]), median(sys[key]), others[key] / count[key], steal[key] / count[key]
    }
  }' "$scratch/table"
