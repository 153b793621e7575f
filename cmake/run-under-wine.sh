#!/bin/sh
# run-under-wine.sh WINE PREFIX PROGRAM.exe [ARGUMENT...]
# Runs a Windows program with the wine loader WINE in the wine prefix PREFIX
# (made on first use), without wine's own diagnostics.
#
# The program's output passes through a file: the wine server outlives the
# program by a few seconds, and if it inherited a pipe, whoever reads that
# pipe (ctest, for one) would wait for it.
set -u
wine=$1
export WINEPREFIX="$2"
shift 2
export WINEDEBUG=-all
# No prompts to install optional components while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

output=$(mktemp "${TMPDIR:-/tmp}/run-under-wine.XXXXXX") || exit 125
errors=$(mktemp "${TMPDIR:-/tmp}/run-under-wine.XXXXXX") || exit 125
"$wine" "$@" </dev/null >"$output" 2>"$errors"
status=$?
# Seen once in many runs, on a loaded machine: wine ended with status 1 and
# not a word, the program untouched. The test programs run here never end
# that way themselves (a failing test says so), so such a run of one is tried
# once more rather than failing the test. firmname.exe is never run twice: it
# may end with status 1 silently, and a second run could hide a fault of the
# first.
case "${1##*/}" in
  firmname.exe) retry=no ;;
  *) retry=yes ;;
esac
if [ "$retry" = yes ] && [ "$status" -eq 1 ] && [ ! -s "$output" ] && [ ! -s "$errors" ]; then
  "$wine" "$@" </dev/null >"$output" 2>"$errors"
  status=$?
fi
cat "$output"
cat "$errors" >&2
rm -f "$output" "$errors"
exit "$status"
