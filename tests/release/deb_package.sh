#!/bin/sh
# deb_package.sh BUILD_DIR: makes the .deb of a built tree, checks that it
# holds exactly the files it should, and that lintian finds no error and no
# warning in it.
set -eu
build=$1
for tool in cpack dpkg-deb lintian; do
  command -v "$tool" >/dev/null || { echo "needs $tool (Debian: apt-get install cmake dpkg lintian)"; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/firmname-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
set -- "$work"/*.deb
[ $# -eq 1 ] && [ -f "$1" ] || { echo "no single .deb made:"; cat "$work/cpack.log"; exit 1; }
deb=$1

dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$work/files"
sort >"$work/expected" <<'FILES'
./usr/bin/firmname
./usr/share/doc/firmname/LICENSE
./usr/share/doc/firmname/README.md.gz
./usr/share/doc/firmname/changelog.Debian.gz
./usr/share/doc/firmname/copyright
./usr/share/doc/firmname/examples/models.ini
./usr/share/lintian/overrides/firmname
./usr/share/man/man1/firmname.1.gz
FILES
diff -u "$work/expected" "$work/files" || { echo "$deb: other files than expected (- expected, + found)"; exit 1; }

# lintian says on standard error that it runs as root; its tags go to
# standard output.
lintian --fail-on error,warning "$deb" 2>/dev/null || { echo "lintian finds errors or warnings in $deb"; exit 1; }
echo "$(basename "$deb"): lintian-clean"
