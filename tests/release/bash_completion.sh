#!/bin/bash
# bash_completion.sh COMPLETION: loads the bash completion file COMPLETION
# in bash alone and completes command lines with it, in a folder that holds
# a folder "dir", a file "file" and a file "--dry.txt": options before the
# first FILE, files after it or after "--", and each option's value of its
# kind.
set -u
source "$1" || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/firmname-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" && mkdir dir && touch file ./--dry.txt || exit 1

# Each case: the words of the line, the last the one completed, "|" and the
# offers, sorted and joined by spaces.
cases=(
  "--dry|--dry-run"
  "--in|--in-place --into="
  "--into |dir"
  "--into = |dir"
  "--log |--dry.txt dir file"
  "--undo f|file"
  "--models=f|--models=file"
  "-j |"
  "-nj |"
  "--jobs |"
  "|--dry.txt dir file"
  "-n --models file --dry|--dry-run"
  "-j 4 --dry|--dry-run"
  "--into = dir --dry|--dry-run"
  "file --dry|--dry.txt"
  "-- --dry|--dry.txt"
  "- --dry|--dry.txt"
)
status=0
for case in "${cases[@]}"; do
  line=${case%%|*}
  expected=${case#*|}
  read -r -a COMP_WORDS <<<"firmname $line"
  [[ $line == *' ' || -z $line ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _firmname firmname "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  found=$(printf '%s\n' "${COMPREPLY[@]}" | sort | xargs)
  if [[ $found != "$expected" ]]; then
    echo "'firmname $line' completes to '$found', not '$expected'"
    status=1
  fi
done
exit "$status"
