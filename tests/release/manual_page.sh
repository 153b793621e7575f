#!/bin/sh
# manual_page.sh PAGE: the manual page formats without a single warning.
set -u
command -v groff >/dev/null || { echo "needs groff (Debian: apt-get install groff-base)"; exit 1; }
warnings=$(groff -ww -z -man "$1" 2>&1)
status=$?
if [ "$status" -ne 0 ] || [ -n "$warnings" ]; then
  printf '%s\n' "$warnings"
  exit 1
fi
