#!/usr/bin/env bash
# Builds the Debian package from the release build and prints its path:
# build/release/package/verdanthos-update_VERSION_ARCH.deb. The window is in it when
# wxWidgets is installed (scripts/install-deps.sh gui).
# Usage: scripts/package-deb.sh [--check]   (--check: also install it into a scratch root,
#        run it from there and run lintian: tests/package/check-deb.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package >&2
cmake --preset release >/dev/null
cmake --build --preset release --target installables >&2

out=build/release/package
rm -rf "$out"
cpack --config build/release/CPackConfig.cmake -G DEB -B "$out" >&2
deb=$(ls "$out"/*.deb)

if [ "${1:-}" = --check ]; then
  tests/package/check-deb.sh "$deb" >&2
fi
echo "$deb"
