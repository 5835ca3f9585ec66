#!/usr/bin/env bash
# Installs the Debian 12 packages the project builds, tests and runs with.
# Usage: scripts/install-deps.sh [base|gui|vm|fuzz|package|windows|all]   (default: all)
set -euo pipefail

base=(build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
      libbenchmark-dev libudev-dev libcli11-dev nlohmann-json3-dev clang-14 clang-format-14
      nettle-dev)
# xdotool: the window tests destroy the X window from outside, as another client would.
# at-spi2-core, python3-pyatspi: the accessibility test reads the window over at-spi.
gui=(libwxgtk3.2-dev xvfb xauth fonts-wqy-microhei imagemagick xdotool at-spi2-core
     python3-pyatspi)
# udev: wine's HID bus in the guest finds the hidraw nodes through it.
vm=(qemu-system-x86 busybox-static cpio xz-utils udev)
fuzz=(clang-14 libclang-rt-14-dev)
# Installing and packaging: the validators of the desktop files, the man pages (made and
# rendered), the icon renderer, the .deb's dependency scan and lintian.
package=(desktop-file-utils appstream shared-mime-info help2man groff-base man-db
         librsvg2-bin dpkg-dev lintian)
# Cross-building for Windows and running its tests under wine (64-bit only: 32-bit code
# cannot run on these hosts, so i686 is only built); nsis and zip make the packages.
windows=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine64 wine nsis zip)

want=()
case "${1:-all}" in
  base) want=("${base[@]}") ;;
  gui) want=("${base[@]}" "${gui[@]}") ;;
  vm) want=("${vm[@]}") ;;
  fuzz) want=("${base[@]}" "${fuzz[@]}") ;;
  package) want=("${base[@]}" "${package[@]}") ;;
  windows) want=("${base[@]}" "${windows[@]}") ;;
  all) want=("${base[@]}" "${gui[@]}" "${vm[@]}" "${fuzz[@]}" "${package[@]}" "${windows[@]}") ;;
  *) echo "usage: $0 [base|gui|vm|fuzz|package|windows|all]" >&2; exit 2 ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
echo "installing: ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
