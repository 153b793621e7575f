#!/bin/sh
# run-under-wine.sh WINE PREFIX PROGRAM.exe [ARGUMENT...]
# Runs a Windows program with the wine loader WINE in the wine prefix PREFIX
# (made on first use), without wine's own diagnostics.
#
# The program's output passes through a file: the wine server outlives the
# program by a few seconds, and if it inherited a pipe, whoever reads that
# pipe (ctest, for one) would wait for it. A stream that is closed, or a
# device other than a terminal (/dev/full), has no reader to wait: the
# program gets it as it is, so that a test can see it write where it cannot.
set -u
wine=$1
export WINEPREFIX="$2"
shift 2
export WINEDEBUG=-all
# No prompts to install optional components while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="

output=$(mktemp "${TMPDIR:-/tmp}/run-under-wine.XXXXXX") || exit 125
errors=$(mktemp "${TMPDIR:-/tmp}/run-under-wine.XXXXXX") || exit 125
# True when the stream numbered $1 goes to the program as it is.
passes_through() {
  [ ! -e "/dev/fd/$1" ] || { [ -c "/dev/fd/$1" ] && [ ! -t "$1" ]; }
}
to_output='>"$output"'
to_errors='2>"$errors"'
passes_through 1 && to_output=
passes_through 2 && to_errors=
eval '"$wine" "$@" </dev/null' "$to_output" "$to_errors"
status=$?
# Seen now and then on a loaded machine: wine ends with status 1 and not a
# word, the program never started. Such a run is tried once more, but only
# where the program itself cannot end that way, so that a retry can never
# hide a fault of the first run: the test programs (a failing test says so),
# and firmname.exe run without options (it always exits 0 then) or with an
# option that makes it print a line per file (-v, -n, --json). A run whose
# output passed through cannot be told silent, and is never retried.
retry=yes
if [ "${1##*/}" = firmname.exe ]; then
  case "${2-}" in
    -*) retry=no
        for argument in "$@"; do
          case "$argument" in
            --) break ;;
            --verbose | --dry-run | --json) retry=yes ;;
            --*) ;;
            -*[vn]*) retry=yes ;;
          esac
        done ;;
  esac
fi
[ -n "$to_output" ] && [ -n "$to_errors" ] || retry=no
if [ "$retry" = yes ] && [ "$status" -eq 1 ] && [ ! -s "$output" ] && [ ! -s "$errors" ]; then
  "$wine" "$@" </dev/null >"$output" 2>"$errors"
  status=$?
fi
[ -z "$to_output" ] || cat "$output"
[ -z "$to_errors" ] || cat "$errors" >&2
rm -f "$output" "$errors"
exit "$status"
