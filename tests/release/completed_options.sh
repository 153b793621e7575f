#!/bin/sh
# completed_options.sh PROGRAM COMPLETION...: each completion file offers
# exactly the long options that `PROGRAM --help` lists. Read as text, so
# that no shell but sh is needed: a fish file names them as "-l NAME" in its
# "complete" lines, the others as "--NAME".
set -u
long_options() { grep -o -e '--[a-z][a-z-]*' | sort -u; }
help=$("$1" --help | long_options)
[ -n "$help" ] || { echo "no options in '$1 --help'"; exit 1; }
shift
status=0
for completion in "$@"; do
  case $completion in
    *.fish) offered=$(sed -n 's/^complete -c firmname .* -l \([a-z][a-z-]*\).*/--\1/p' "$completion" | sort -u) ;;
    *) offered=$(long_options <"$completion") ;;
  esac
  [ -n "$offered" ] || { echo "$completion offers no long option"; status=1; continue; }
  missing=$(printf '%s\n' "$help" | grep -vxF -e "$offered")
  unknown=$(printf '%s\n' "$offered" | grep -vxF -e "$help")
  [ -z "$missing" ] || { echo "$completion does not offer:" $missing; status=1; }
  [ -z "$unknown" ] || { echo "$completion offers what --help does not list:" $unknown; status=1; }
done
exit "$status"
