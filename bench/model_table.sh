#!/usr/bin/env bash
# Peak memory of runs whose images all look their model up in one large
# model table: 16 images named by their revision strings, each of a region
# code of its own listed at the end of a table of TABLE_MIB MiB (64 by
# default), at -j 1 and -j 8, beside the same images without a table.
# Measured, never asserted: the table costs what it keeps of the [models]
# section, read once a run, not its size on every worker.
#
#   bench/model_table.sh [BUILD_DIR]   (default build/release; needs /usr/bin/time)
set -euo pipefail
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian: apt-get install time)" >&2; exit 2; }
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
firmname="$build/firmname"
make_tree="$build/bench/firmname_make_tree"
[[ -x "$firmname" && -x "$make_tree" ]] || { echo "build firmname first: $firmname, $make_tree" >&2; exit 2; }
table_mib=${TABLE_MIB:-64}

work="$(mktemp -d "${TMPDIR:-/tmp}/firmname-models.XXXXXX")"
trap 'rm -rf "$work"' EXIT
"$make_tree" "$work" models "$table_mib"
printf "# the name a run gives the first image:\n"
"$firmname" --dry-run --models "$work/models.ini" -j 1 "$work/image00" 2>&1
: > "$work/empty.ini"

printf '%-10s %6s %10s %12s\n' table jobs table_MiB peak_KiB
for table in models empty; do
  for jobs in 1 8; do
    # A dry run moves nothing, so every run sees the same files.
    /usr/bin/time -v "$firmname" --dry-run --models "$work/$table.ini" -j "$jobs" "$work"/image* \
      >/dev/null 2>"$work/time.txt"
    peak=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
    size=$(($(stat -c %s "$work/$table.ini") >> 20))
    printf '%-10s %6d %10d %12d\n' "$table" "$jobs" "$size" "$peak"
  done
done
