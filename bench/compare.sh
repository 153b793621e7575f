#!/usr/bin/env bash
# Whole-program timing: firmname on fresh copies of 64 MiB files against a
# plain read of the same file (cat FILE > /dev/null) and a search through it
# (grep -c -a -F "<phone-name>" FILE), with the medians, their ratios and
# firmname's peak memory. Measured on the page cache: every file is read once
# before it is timed.
#
#   bench/compare.sh [BUILD_DIR]     (default: build/release; needs hyperfine, GNU time)
#
# BUILD_DIR must hold src/firmname and bench/firmname_make_fixture, as any
# build of the project does.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
firmname="$build/src/firmname"
make_fixture="$build/bench/firmname_make_fixture"
for tool in hyperfine /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: apt-get install hyperfine time)" >&2; exit 2; }
done
[[ -x "$firmname" && -x "$make_fixture" ]] || { echo "build firmname first: $firmname, $make_fixture" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/firmname-compare.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/fixtures" "$work/run"
"$make_fixture" "$work/fixtures"
runs=${RUNS:-30}

# Median in milliseconds of one command, from hyperfine's JSON export.
median_ms() {
  local json="$work/result.json"
  hyperfine --style none --warmup 3 --runs "$runs" --export-json "$json" "$@" >/dev/null 2>&1
  python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"] * 1000))' "$json"
}

# firmname on a fresh copy each run (it renames the file away).
firmname_ms() {
  local fixture="$1"
  median_ms --prepare "rm -rf $work/run; mkdir $work/run; cp $fixture $work/run/in.bin; cat $work/run/in.bin > /dev/null" \
    "cd $work/run && $firmname in.bin"
}
# hyperfine takes the shell's own start off every median. grep finds no tag
# in most inputs and then exits 1.
cat_ms() { median_ms "cat $1 > /dev/null"; }
grep_ms() { median_ms --ignore-failure "grep -c -a -F '<phone-name>' $1 > /dev/null"; }

peak_kib() {
  rm -rf "$work/run"; mkdir "$work/run"; cp "$1" "$work/run/in.bin"
  (cd "$work/run" && /usr/bin/time -v "$firmname" in.bin 2>&1 >/dev/null) |
    awk -F': ' '/Maximum resident set size/ { print $2 }'
}

ratio() { python3 -c 'import sys; print("%.2f" % (float(sys.argv[1]) / float(sys.argv[2])))' "$1" "$2"; }

size_kib=$(( $(stat -c %s "$work/fixtures/image_descriptor.bin") / 1024 ))
printf '%-30s %10s %10s %8s %10s %8s %12s\n' input firmname_ms cat_ms ratio grep_ms ratio peak_KiB
for fixture in "$work"/fixtures/*.bin; do
  name="$(basename "$fixture" .bin)"
  cat "$fixture" > /dev/null
  f=$(firmname_ms "$fixture"); c=$(cat_ms "$fixture"); g=$(grep_ms "$fixture")
  printf '%-30s %10s %10s %8s %10s %8s %12s\n' "$name" "$f" "$c" "$(ratio "$f" "$c")" "$g" "$(ratio "$f" "$g")" "$(peak_kib "$fixture")"
done
echo "file size: $size_kib KiB; targets: image_descriptor <= 2.0x cat and faster than grep; hostile_* <= 8x cat;"
echo "peak memory <= file size + 4096 KiB"
