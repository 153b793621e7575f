#!/bin/sh
# readme_run_command.sh SOURCE_DIR: runs the README's command that builds
# the tool and runs it on a FILE, exactly as written, in a copy of the
# source tree, on a sample file that it must rename: so the README cannot
# name a place where the build does not put the tool.
set -eu
source_dir=$1
command=$(sed -n 's/^    \(cmake --workflow --preset release && .*\) FILE$/\1/p' "$source_dir/README.md")
if [ -z "$command" ]; then
  echo "README.md has no line '    cmake --workflow --preset release && ... FILE'"
  exit 1
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/firmname-readme.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir "$work/source"
(cd "$source_dir" && tar -cf - --exclude=./build --exclude=./.git .) | (cd "$work/source" && tar -xf -)
printf 'CWS' >"$work/sample"
echo "in a copy of the source tree: $command $work/sample"
if ! (cd "$work/source" && sh -c "$command \"\$1\"" sh "$work/sample") >"$work/log" 2>&1; then
  cat "$work/log"
  exit 1
fi
if [ -e "$work/sample" ] || [ ! -f "$work/sample.swf" ]; then
  echo "the sample file was not renamed to sample.swf"
  exit 1
fi
