#!/bin/sh
# reproducible_packages.sh SOURCE_DIR: makes the release (the dist preset:
# the .deb, the Windows ZIP and SHA256SUMS) from two copies of the source
# tree in folders of other names and lengths, at other times, under other
# umasks and time zones, and requires the same bytes of each, and of
# firmname.exe.
set -eu
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/firmname-reproducible.XXXXXX")
trap 'rm -rf "$work"' EXIT

build() {  # build FOLDER UMASK TZ
  mkdir -p "$1"
  # A fresh copy, its files as new as a clone's.
  (cd "$source_dir" && tar -cf - --exclude=./build --exclude=./.git .) | (cd "$1" && tar -xmf -)
  if ! (cd "$1" && umask "$2" && env -u SOURCE_DATE_EPOCH TZ="$3" cmake --workflow --preset dist) >"$1.log" 2>&1; then
    cat "$1.log"
    exit 1
  fi
}
build "$work/one" 022 UTC
build "$work/a-second-and-longer-folder/source" 002 Asia/Kolkata

one=$work/one/build
two=$work/a-second-and-longer-folder/source/build
(cd "$one/dist" && ls) >"$work/one.list"
(cd "$two/dist" && ls) >"$work/two.list"
diff -u "$work/one.list" "$work/two.list" || { echo "the two builds made other packages"; exit 1; }
grep -q '\.deb$' "$work/one.list" && grep -q '\.zip$' "$work/one.list" || { echo "no .deb or no ZIP made"; exit 1; }
same=true
for file in $(cat "$work/one.list") ../dist-build/windows/firmname.exe; do
  cmp "$one/dist/$file" "$two/dist/$file" || same=false
done
$same || { echo "two builds of one source tree differ"; exit 1; }
(cd "$one/dist" && sha256sum -c SHA256SUMS)
(cd "$one/dist" && sha256sum -- * ../dist-build/windows/firmname.exe)
