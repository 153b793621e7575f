#!/bin/sh
# Builds everything and runs every test, on a Debian machine as it comes:
# first installs whatever of the packages below is missing (through sudo
# when not run as root), then runs the test workflow: the Linux build, the
# Windows build under wine and the sanitizer build, which is fuzzed too.
set -eu
cd "$(dirname "$0")/.."

# Every Debian package the build and the tests need; add new ones here.
packages="
  cmake g++ make
  libgtest-dev googletest
  libbenchmark-dev
  g++-mingw-w64-x86-64-posix wine64
  clang libclang-rt-14-dev
  dpkg-dev file lintian groff-base zip
"

missing=""
for package in $packages; do
  # Installed means "install ok installed", not merely known to dpkg.
  status=$(dpkg-query -W -f '${Status}' "$package" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing="$missing $package"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" -eq 0 ]; then
    as_root=""
  elif command -v sudo >/dev/null; then
    as_root="sudo"
  else
    echo "Needs these Debian packages, and root or sudo to install them:$missing" >&2
    exit 1
  fi
  echo "Installing:$missing"
  $as_root apt-get update
  # shellcheck disable=SC2086  # one word per package
  $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing </dev/null
fi

exec cmake --workflow --preset test
