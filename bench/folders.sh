#!/usr/bin/env bash
# Whole folders: recursive runs against the floor, the least such a run does
# (firmname_floor: walk the tree, open each file, read 4 KiB, close it,
# rename it without replacing), and against one process per file, with the
# medians, their ratios and PASS or MISS against the targets.
#
#   1,000 x 64 KiB, 10,000 x 64 KiB and 100,000 x 4 KiB, every kind, in
#   nested folders:
#     firmname -r DIR               at most 1.3x the floor's time
#     firmname -r -j 1 DIR          at most 1.5x the floor's time
#     firmname -r DIR               no slower than  firmname -r -j 1 DIR
#   The 1,000 files:
#     firmname -r DIR               at least 10x faster than  find DIR -type f -exec firmname {} \;
#                                   and faster than           find ... -print0 | xargs -0 -n1 -P<processors> firmname
#   256 files of 32 MiB (8 GiB), page cache warm:
#     firmname -r DIR               no slower than  firmname -r -j 1 DIR
#                                   and (4 or more processors) no slower than  cat DIR/* > /dev/null
#   The Windows build under wine, the 1,000 files:
#     firmname.exe -r DIR           no slower than  firmname.exe -r -j 4 DIR
#                                   against         cmd /c for /r DIR %f in (*) do firmname.exe "%f"
#
# A ratio is of times: firmname's over the other's where the target is
# "<=", the other's over firmname's where it is ">=" or ">".
#
#   bench/folders.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]
#     (defaults: build/release and build/windows; the Windows part is left
#     out when it has no firmname.exe; needs hyperfine, and wine64 for the
#     Windows part)
#
# Every timed run works on a fresh copy of the tree made of hard links
# (cp -al), from an empty working folder: the run renames the links and moves
# some into the working folder, the originals keep their names, and the page
# cache stays warm. The commands compared on a tree take turns, one run of
# each in a round, so that a change in the machine's load falls on all of
# them; a first round warms up and is not counted.
#
# RUNS (10) sets the rounds, half as many of them on the 100,000 files;
# WINE_RUNS (3) those under wine, where the loop of one start per file runs
# twice without a warm-up; LARGE_FILES (256) scales the large files down for
# a quick try. BENCH_TOOLS names the folder of firmname_floor and
# firmname_make_tree (BUILD_DIR/bench), so that another build of firmname
# can be timed against the same floor.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
windows_build="${2:-$root/build/windows}"
tools="${BENCH_TOOLS:-$build/bench}"
firmname="$build/firmname"
make_tree="$tools/firmname_make_tree"
floor="$tools/firmname_floor"
command -v hyperfine >/dev/null || { echo "needs hyperfine (Debian: apt-get install hyperfine)" >&2; exit 2; }
[[ -x "$firmname" && -x "$make_tree" && -x "$floor" ]] ||
  { echo "build firmname and the benchmarks first: $firmname, $make_tree, $floor" >&2; exit 2; }
runs=${RUNS:-10}
large_files=${LARGE_FILES:-256}
processors=$(nproc)
started=$SECONDS

work="$(mktemp -d "${TMPDIR:-/tmp}/firmname-folders.XXXXXX")"
wine_server_started=""
cleanup() {
  if [[ -n "$wine_server_started" ]]; then WINEPREFIX="$work/wineprefix" "$wine_server_started" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fresh_copy() { echo "rm -rf $work/run $work/cwd; cp -al $work/$1 $work/run; mkdir $work/cwd"; }

# timed TREE ROUNDS NAME COMMAND [NAME COMMAND ...]: ROUNDS rounds after a
# warm-up (none with warmup=0), each running every command once, in turn,
# on a fresh copy of TREE; the median in seconds of each goes into
# median[NAME].
declare -A median
timed() {
  local tree=$1 rounds=$2 round i
  shift 2
  local names=() commands=()
  while (($#)); do names+=("$1") commands+=("$2"); shift 2; done
  : > "$work/times"
  for ((round = 1 - ${warmup:-1}; round <= rounds; ++round)); do
    hyperfine --style none --runs 1 --prepare "$(fresh_copy "$tree")" --export-csv "$work/round.csv" \
      "${commands[@]}" >"$work/hyperfine.log" 2>&1 || { cat "$work/hyperfine.log" >&2; exit 1; }
    # command,mean,...: the time of each command in this round; a
    # command's text holds no comma.
    if ((round > 0)); then awk -F, 'NR > 1 { print NR - 2, $2 }' "$work/round.csv" >> "$work/times"; fi
  done
  for i in "${!names[@]}"; do
    median[${names[$i]}]=$(awk -v i="$i" '$1 == i { print $2 }' "$work/times" | sort -g |
      awk '{ t[NR] = $1 } END { printf "%.6f\n", NR % 2 ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }')
  done
}

# at_least RATIO TARGET [strict]: PASS when RATIO >= TARGET (> TARGET when strict).
at_least() {
  awk -v r="$1" -v t="$2" -v strict="${3-}" 'BEGIN { print (r + 0 > t + 0 || (strict == "" && r + 0 == t + 0)) ? "PASS" : "MISS" }'
}
# at_most RATIO TARGET: PASS when RATIO <= TARGET.
at_most() { awk -v r="$1" -v t="$2" 'BEGIN { print (r + 0 <= t + 0) ? "PASS" : "MISS" }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
line() { printf '%-58s %9.3f s %9.3f s %7sx  %-8s %s\n' "$@"; }
# no_slower LABEL NAME OTHER [TARGET]: the line of a firmname run that must
# take at most TARGET (1) times the other run's.
no_slower() {
  local r
  r=$(ratio "${median[$2]}" "${median[$3]}")
  line "$1" "${median[$2]}" "${median[$3]}" "$r" "<= ${4:-1}x" "$(at_most "$r" "${4:-1}")"
}
# faster LABEL NAME OTHER TARGET [strict]: the line of a firmname run that
# must be at least TARGET (more than TARGET when strict) times as fast as
# the other run.
faster() {
  local r shown=">= $4x"
  if [[ -n "${5-}" ]]; then shown="> $4x"; fi
  r=$(ratio "${median[$3]}" "${median[$2]}")
  line "$1" "${median[$2]}" "${median[$3]}" "$r" "$shown" "$(at_least "$r" "$4" "${5-}")"
}

run_in() { echo "cd $work/cwd && $*"; }

echo "$processors processors; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
printf '%-58s %11s %11s %8s  %-8s %s\n' measurement firmname other ratio target verdict

# small_files LABEL TREE ROUNDS: the three lines against the floor and -j 1.
small_files() {
  timed "$2" "$3" floor "$(run_in "$floor" "$work/run")" default "$(run_in "$firmname" -r "$work/run")" \
    one "$(run_in "$firmname" -r -j 1 "$work/run")"
  no_slower "$1: -r against the floor" default floor 1.3
  no_slower "$1: -r -j 1 against the floor" one floor 1.5
  no_slower "$1: -r against -r -j 1" default one
}

# 1. Many small files, against the floor and against one process per file.
"$make_tree" "$work/many" many
small_files "1,000 x 64 KiB" many "$runs"
timed many "$runs" exec "$(run_in find "$work/run" -type f -exec "$firmname" {} '\;')"
timed many "$runs" xargs "$(run_in "find $work/run -type f -print0 | xargs -0 -n1 -P$processors $firmname")"
faster "1,000 x 64 KiB: -r against find -exec" default exec 10
faster "1,000 x 64 KiB: -r against find | xargs -P$processors" default xargs 1 strict

"$make_tree" "$work/many10k" many 10000 64
small_files "10,000 x 64 KiB" many10k "$runs"
rm -rf "$work/many10k"
"$make_tree" "$work/many100k" many 100000 4
small_files "100,000 x 4 KiB" many100k $(((runs + 1) / 2))
rm -rf "$work/many100k"

# 2. Large files, against one job and against reading them once.
"$make_tree" "$work/large" large "$large_files"
cat "$work"/large/* > /dev/null
timed large "$runs" default "$(run_in "$firmname" -r "$work/run")" one "$(run_in "$firmname" -r -j 1 "$work/run")" \
  cat "cat $work/large/* > /dev/null"
no_slower "$large_files x 32 MiB: -r against -r -j 1" default one
if (( processors >= 4 )); then
  faster "$large_files x 32 MiB: -r against cat" default cat 1
else
  r=$(ratio "${median[cat]}" "${median[default]}")
  line "$large_files x 32 MiB: -r against cat" "${median[default]}" "${median[cat]}" "$r" ">= 1x" "n/a (fewer than 4 processors)"
fi
rm -rf "$work/large" "$work/run"

# 3. The Windows build under wine: the default jobs against four, and one
# run of the program against one start of it per file. A wine server of its
# own stays up for all runs, so that none of them pays for starting one.
firmname_exe="$windows_build/firmname.exe"
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver64)
if [[ -f "$firmname_exe" && -x "$wine" && -x "$wineserver" ]]; then
  export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  "$wine" cmd /c exit >/dev/null 2>&1 || true  # makes the prefix
  "$wineserver" -w  # until the server of that run is gone
  "$wineserver" -p
  wine_server_started="$wineserver"
  windows_path() { echo "Z:${1//\//\\}"; }
  printf '@for /r "%%~1" %%%%f in (*) do @"%%~2" "%%%%f"\r\n' > "$work/each.cmd"
  wine_runs=${WINE_RUNS:-3}
  timed many "$wine_runs" wine "$(run_in "$wine" "$firmname_exe" -r "'$(windows_path "$work/run")'")" \
    wine4 "$(run_in "$wine" "$firmname_exe" -r -j 4 "'$(windows_path "$work/run")'")"
  warmup=0 timed many 2 wine_for "$(run_in "$wine" cmd /c "'$(windows_path "$work/each.cmd")'" \
    "'$(windows_path "$work/run")'" "'$(windows_path "$firmname_exe")'")"
  no_slower "wine, 1,000 x 64 KiB: -r against -r -j 4" wine wine4
  r=$(ratio "${median[wine_for]}" "${median[wine]}")
  line "wine, 1,000 x 64 KiB: -r against cmd /c for" "${median[wine]}" "${median[wine_for]}" "$r" "reported" "-"
else
  echo "no $firmname_exe (cmake --workflow --preset windows) or no wine: the Windows part is left out"
fi
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; $((SECONDS - started)) s in all"
