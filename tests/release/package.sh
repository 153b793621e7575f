#!/bin/sh
# package.sh DEB|ZIP BUILD_DIR FILE...: makes the package of a built tree
# and checks that it holds exactly the files FILE...; a .deb must also be
# one in which lintian finds no error and no warning, and none of its
# hardening tags, not even an informational one; in a ZIP every text file
# (.txt, .ini, .cmd) must have CRLF line ends, as Windows' editors want.
set -eu
generator=$1
build=$2
shift 2
work=$(mktemp -d "${TMPDIR:-/tmp}/firmname-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
printf '%s\n' "$@" | sort >"$work/expected"

cpack --config "$build/CPackConfig.cmake" -G "$generator" -B "$work" >"$work/cpack.log" 2>&1 || {
  cat "$work/cpack.log"
  exit 1
}
package=$(find "$work" -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \))
[ -n "$package" ] || { echo "no package made:"; cat "$work/cpack.log"; exit 1; }

case $generator in
  DEB) dpkg-deb --contents "$package" | awk '$1 !~ /^d/ { sub("^\\./", "", $6); print $6 }' ;;
  *) cmake -E tar tf "$package" | grep -v '/$' ;;
esac | sort >"$work/found"
diff -u "$work/expected" "$work/found" || { echo "$package: other files than expected (- expected, + found)"; exit 1; }

if [ "$generator" = DEB ]; then
  command -v lintian >/dev/null || { echo "needs lintian (Debian: apt-get install lintian)"; exit 1; }
  # lintian says on standard error that it runs as root; its tags go to
  # standard output.
  lintian -I --pedantic --fail-on error,warning "$package" 2>/dev/null >"$work/lintian.log" || {
    cat "$work/lintian.log"
    echo "lintian: errors or warnings in $package"
    exit 1
  }
  if grep hardening- "$work/lintian.log"; then
    echo "lintian: $package is not hardened as Debian's build flags harden"
    exit 1
  fi
else
  mkdir "$work/unpacked"
  (cd "$work/unpacked" && cmake -E tar xf "$package")
  for file in $(grep -E '\.(txt|ini|cmd)$' "$work/found"); do
    awk '!/\r$/ { print FILENAME ":" FNR ": no CRLF line end"; bad = 1 } END { exit bad }' "$work/unpacked/$file"
  done
fi
echo "$(basename "$package"): as expected"
