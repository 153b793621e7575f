#!/usr/bin/env bash
# Whole-program timing against the speed targets: firmname on each benchmark
# file (bench/fixture_contents.h) and a plain read of the same file
# (cat FILE > /dev/null) in one paired run, their medians and ratio,
# firmname's processor time (user and system, the mean of its runs: a large
# file is scanned on several processors at once) and its peak memory; then
# its start-up on an empty file, beside that of true(1). Each line but the last ends in PASS or MISS against its target:
#
#   typical image               <= 1.5x cat at 64 MiB, <= 1.6x at 256 MiB
#   typical archive             <= 1.0x cat
#   every hostile input         <= 3.0x cat
#   peak memory                 <= file size + 4 MiB
#   start-up on an empty file   < 1 ms
#
# Measured on the page cache: every file is read once before it is timed,
# and each run renames a fresh hard link to it, so no run copies the file.
#
#   bench/compare.sh [BUILD_DIR] [NAME...]   (default build/release, every file)
#
# BUILD_DIR holds firmname and bench/firmname_make_fixture, as a release
# build does (cmake --workflow --preset release). RUNS sets the runs per
# command (default 20); JOBS, when set, is given to firmname as -j JOBS (the
# default is firmname's own, one job per processor). Exits 1 if any line
# misses its target.
set -euo pipefail

# Each tool, and the Debian package that has it.
missing=()
for tool_package in hyperfine:hyperfine /usr/bin/time:time awk:mawk ln:coreutils stat:coreutils; do
  command -v "${tool_package%%:*}" >/dev/null || missing+=("${tool_package%%:*} (Debian: apt-get install ${tool_package#*:})")
done
if ((${#missing[@]} > 0)); then
  printf 'compare.sh needs %s\n' "${missing[@]}" >&2
  exit 2
fi

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
shift $(($# > 0 ? 1 : 0))
firmname="$build/firmname"
make_fixture="$build/bench/firmname_make_fixture"
jobs=${JOBS:+-j $JOBS}
if [[ ! -x "$firmname" || ! -x "$make_fixture" ]]; then
  echo "build firmname first (cmake --workflow --preset release): $firmname, $make_fixture" >&2
  exit 2
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/firmname-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fixtures" "$work/run"
"$make_fixture" "$work/fixtures" "$@"
runs=${RUNS:-20}

# The medians in milliseconds of the commands given, one per line, from
# hyperfine's CSV export (command,mean,stddev,median,...). hyperfine starts
# each command without a shell (-N).
medians_ms() {
  hyperfine -N --style none --warmup 3 --runs "$runs" --export-csv "$work/result.csv" "$@" >/dev/null 2>&1
  awk -F, 'NR > 1 { printf "%.2f\n", $4 * 1000 }' "$work/result.csv"
}

# The processor time in milliseconds of the first command of the last
# medians_ms.
first_cpu_ms() { awk -F, 'NR == 2 { printf "%.2f\n", ($5 + $6) * 1000 }' "$work/result.csv"; }

verdict() { awk -v value="$1" -v limit="$2" 'BEGIN { print (value <= limit ? "PASS" : "MISS") }'; }

# The target ratio for a file: typical images and archives by size, every
# hostile input alike.
target_of() {
  case "$1" in
    image_*_256m) echo 1.6 ;;
    image_*) echo 1.5 ;;
    archive*) echo 1.0 ;;
    hostile_*) echo 3.0 ;;
  esac
}

missed=0
printf '%-36s %6s %12s %8s %7s %7s %5s %8s %10s %10s %5s\n' \
  input MiB firmname_ms cat_ms ratio target time cpu_ms peak_KiB limit_KiB mem
for fixture in "$work"/fixtures/*.bin; do
  name="$(basename "$fixture" .bin)"
  size_kib=$(($(stat -c %s "$fixture") / 1024))
  cat "$fixture" >/dev/null
  # Content-named files move into the working folder: the run folder.
  read -r -d '' f c < <(cd "$work/run" && medians_ms \
    --prepare "sh -c 'rm -rf $work/run/* && ln $fixture $work/run/in.bin'" "$firmname $jobs in.bin" \
    "cat $fixture" && printf '\0') || true
  cpu=$(first_cpu_ms)
  ratio=$(awk -v f="$f" -v c="$c" 'BEGIN { printf "%.2f", f / c }')
  target=$(target_of "$name")
  time_verdict=$(verdict "$ratio" "$target")
  rm -rf "${work:?}/run/"* && ln "$fixture" "$work/run/in.bin"
  peak=$(cd "$work/run" && /usr/bin/time -f %M "$firmname" $jobs in.bin 2>&1 >/dev/null | tail -1)
  limit=$((size_kib + 4096))
  mem_verdict=$(verdict "$peak" "$limit")
  [[ "$time_verdict$mem_verdict" == PASSPASS ]] || missed=1
  printf '%-36s %6d %12s %8s %7s %7s %5s %8s %10s %10s %5s\n' "$name" $((size_kib / 1024)) "$f" "$c" "$ratio" \
    "$target" "$time_verdict" "$cpu" "$peak" "$limit" "$mem_verdict"
done

: >"$work/empty.bin"
runs=$((runs * 10))
# The start-up of a program that does nothing, in the same run, tells what
# the machine itself takes to start one.
read -r -d '' startup nothing < <(cd "$work" && medians_ms "$firmname $jobs empty.bin" "$(type -P true)" && printf '\0') || true
startup_verdict=$(verdict "$startup" 0.999)
[[ "$startup_verdict" == PASS ]] || missed=1
printf '%-36s %6d %12s %33s %5s\n' "start-up (empty file)" 0 "$startup" "< 1 ms" "$startup_verdict"
printf '%-36s %6d %12s\n' "start-up of true, for comparison" 0 "$nothing"
exit "$missed"
