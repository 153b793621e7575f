#!/bin/sh
# Every include in src/ points down the layers:
#   driver -> recognition -> package -> sources -> base -> platform
# Prints each include that points up and fails if there is one.
cd "${1:-$(dirname "$0")/../src}/.." || exit 2
grep -rn '#include "' src | awk -F'[/"]' '
  BEGIN { n = split("platform base sources package recognition driver", order, " ")
          for (i = 1; i <= n; i++) rank[order[i]] = i }
  rank[$4] > rank[$2] { print "points up: " $0; bad = 1 }
  END { exit bad }'
