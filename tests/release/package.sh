#!/bin/sh
# package.sh DEB|ZIP BUILD_DIR FILE...: makes the package of a built tree
# and checks that it holds exactly the files FILE...; a .deb must also be
# one in which lintian finds no error and no warning.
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
  lintian --fail-on error,warning "$package" 2>/dev/null || { echo "lintian: errors or warnings in $package"; exit 1; }
fi
echo "$(basename "$package"): as expected"
