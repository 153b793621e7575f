#!/bin/sh
# windows_zip.sh BUILD_DIR: makes the ZIP of a built Windows tree and checks
# that it holds exactly the program, its licence, the user guide and the
# example model table.
set -eu
build=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/firmname-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
set -- "$work"/*.zip
[ $# -eq 1 ] && [ -f "$1" ] || { echo "no single .zip made:"; cat "$work/cpack.log"; exit 1; }
cmake -E tar tf "$1" | grep -v '/$' | sort >"$work/files"
sort >"$work/expected" <<'FILES'
LICENSE.txt
README.txt
examples/models.ini
firmname.exe
FILES
diff -u "$work/expected" "$work/files" || { echo "$1: other files than expected (- expected, + found)"; exit 1; }
