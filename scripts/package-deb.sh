#!/usr/bin/env bash
# Builds the Debian packages from the release build and prints their paths, one a line:
# build/release/package/verdanthos-update-cli_VERSION_ARCH.deb (the command line) and, when
# wxWidgets is installed (scripts/install-deps.sh gui), verdanthos-update_VERSION_ARCH.deb
# (the window, which needs the first).
# Usage: scripts/package-deb.sh [--check]   (--check: also install them into a scratch root,
#        run them from there, purge them and run lintian: tests/package/check-deb.sh)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh package >&2
cmake --preset release >/dev/null
cmake --build --preset release --target installables >&2

out=build/release/package
rm -rf "$out"
cpack --config build/release/CPackConfig.cmake -G DEB -B "$out" >&2
cli_deb=$(ls "$out"/verdanthos-update-cli_*.deb)
window_deb=$(ls "$out"/verdanthos-update_*.deb 2>/dev/null || true)

if [ "${1:-}" = --check ]; then
  tests/package/check-deb.sh "$cli_deb" $window_deb >&2
fi
echo "$cli_deb"
[ -z "$window_deb" ] || echo "$window_deb"
