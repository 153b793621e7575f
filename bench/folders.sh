#!/usr/bin/env bash
# Whole folders: one recursive run against one process per file, with the
# medians, their ratios and PASS or MISS against the targets.
#
#   1,000 files of 64 KiB, every kind, in nested folders:
#     firmname -r DIR               at least 10x faster than  find DIR -type f -exec firmname {} \;
#                                   and faster than           find ... -print0 | xargs -0 -n1 -P<processors> firmname
#   64 files of 32 MiB, page cache warm (4 or more processors):
#     firmname -r DIR               no slower than            cat DIR/* > /dev/null
#   The Windows build under wine, the 1,000 files:
#     firmname.exe -r DIR           against                   cmd /c for /r DIR %f in (*) do firmname.exe "%f"
#
#   bench/folders.sh [BUILD_DIR [WINDOWS_BUILD_DIR]]
#     (defaults: build/release and build/windows; the Windows part is left
#     out when it has no firmname.exe; needs hyperfine, and wine64 for the
#     Windows part)
#
# Every timed run works on a fresh copy of the tree made of hard links
# (cp -al), from an empty working folder: the run renames the links and moves
# some into the working folder, the originals keep their names, and the page
# cache stays warm. RUNS and WINE_RUNS set the number of timed runs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
windows_build="${2:-$root/build/windows}"
firmname="$build/firmname"
make_tree="$build/bench/firmname_make_tree"
command -v hyperfine >/dev/null || { echo "needs hyperfine (Debian: apt-get install hyperfine)" >&2; exit 2; }
[[ -x "$firmname" && -x "$make_tree" ]] || { echo "build firmname first: $firmname, $make_tree" >&2; exit 2; }
runs=${RUNS:-10}
processors=$(nproc)

work="$(mktemp -d "${TMPDIR:-/tmp}/firmname-folders.XXXXXX")"
wine_server_started=""
cleanup() {
  if [[ -n "$wine_server_started" ]]; then WINEPREFIX="$work/wineprefix" "$wine_server_started" -k 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
"$make_tree" "$work/many" many
"$make_tree" "$work/large" large

fresh_copy() { echo "rm -rf $work/run $work/cwd; cp -al $work/$1 $work/run; mkdir $work/cwd"; }

# Median in seconds of one command, from hyperfine's JSON export; extra
# hyperfine options first, then --, then the command.
median_s() {
  local options=()
  while [[ "$1" != "--" ]]; do options+=("$1"); shift; done
  shift
  local csv="$work/result.csv"
  hyperfine --style none --warmup 1 --runs "$runs" "${options[@]}" --export-csv "$csv" "$@" >/dev/null 2>&1
  # command,mean,stddev,median,...: the median of the one command; its text
  # holds no comma.
  awk -F, 'NR == 2 { printf "%.3f\n", $4 }' "$csv"
}

# verdict RATIO TARGET [strict]: PASS when RATIO >= TARGET (> TARGET when strict).
verdict() {
  awk -v r="$1" -v t="$2" -v strict="${3-}" 'BEGIN { print (r + 0 > t + 0 || (strict == "" && r + 0 == t + 0)) ? "PASS" : "MISS" }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }
line() { printf '%-58s %9s s %9s s %7sx  %-8s %s\n' "$@"; }

echo "$processors processors; load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
printf '%-58s %11s %11s %8s  %-8s %s\n' measurement firmname other ratio target verdict

# 1. Many small files.
many_r=$(median_s --prepare "$(fresh_copy many)" -- "cd $work/cwd && $firmname -r $work/run")
many_exec=$(median_s --prepare "$(fresh_copy many)" -- "cd $work/cwd && find $work/run -type f -exec $firmname {} \\;")
many_xargs=$(median_s --prepare "$(fresh_copy many)" -- \
  "cd $work/cwd && find $work/run -type f -print0 | xargs -0 -n1 -P$processors $firmname")
r=$(ratio "$many_exec" "$many_r")
line "1,000 x 64 KiB: -r against find -exec" "$many_r" "$many_exec" "$r" ">= 10x" "$(verdict "$r" 10)"
r=$(ratio "$many_xargs" "$many_r")
line "1,000 x 64 KiB: -r against find | xargs -P$processors" "$many_r" "$many_xargs" "$r" "> 1x" \
  "$(verdict "$r" 1 strict)"

# 2. Few large files, against reading them once.
cat $work/large/* > /dev/null
large_r=$(median_s --prepare "$(fresh_copy large)" -- "cd $work/cwd && $firmname -r $work/run")
large_cat=$(median_s -- "cat $work/large/* > /dev/null")
r=$(ratio "$large_cat" "$large_r")
if (( processors >= 4 )); then
  line "64 x 32 MiB: -r against cat" "$large_r" "$large_cat" "$r" ">= 1x" "$(verdict "$r" 1)"
else
  line "64 x 32 MiB: -r against cat" "$large_r" "$large_cat" "$r" ">= 1x" "n/a (fewer than 4 processors)"
fi

# 3. The Windows build under wine: one run of the program against one start
# of it per file. A wine server of its own stays up for all runs, so that
# none of them pays for starting one.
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
  runs=${WINE_RUNS:-3}
  wine_r=$(median_s --prepare "$(fresh_copy many)" -- "cd $work/cwd && $wine $firmname_exe -r '$(windows_path "$work/run")'")
  wine_for=$(median_s --prepare "$(fresh_copy many)" -- \
    "cd $work/cwd && $wine cmd /c '$(windows_path "$work/each.cmd")' '$(windows_path "$work/run")' '$(windows_path "$firmname_exe")'")
  r=$(ratio "$wine_for" "$wine_r")
  line "wine, 1,000 x 64 KiB: -r against cmd /c for" "$wine_r" "$wine_for" "$r" "reported" "-"
else
  echo "no $firmname_exe (cmake --workflow --preset windows) or no wine: the Windows part is left out"
fi
echo "load average $(cut -d' ' -f1-3 /proc/loadavg) at the end"
