#!/bin/sh
# documented_options.sh PROGRAM PAGE GUIDE: every long option the manual page
# PAGE or the Windows guide GUIDE names is one that `PROGRAM --help` lists,
# and the manual page names every option the help lists.
set -u
long_options() { sed 's/\\-/-/g' | grep -o -e '--[a-z][a-z-]*' | sort -u; }
help=$("$1" --help | long_options)
[ -n "$help" ] || { echo "no options in '$1 --help'"; exit 1; }
page=$(long_options <"$2")
status=0
for document in "$2" "$3"; do
  for option in $(long_options <"$document"); do
    printf '%s\n' "$help" | grep -qx -e "$option" || { echo "$document names $option, which --help does not list"; status=1; }
  done
done
for option in $help; do
  printf '%s\n' "$page" | grep -qx -e "$option" || { echo "$2 does not describe $option"; status=1; }
done
exit "$status"
