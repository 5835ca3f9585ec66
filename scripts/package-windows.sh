#!/usr/bin/env bash
# Packs the Windows programs of a windows-release build: a portable .zip and an NSIS
# installer (64-bit), in BUILD/package/. Packs whichever of the two programs the build has:
# the command line always, the window (verdanthos-update.exe) when it is built.
# --test then installs silently under wine64, checks the files, the Start-menu folder and the
# uninstall entry, uninstalls silently and checks that all of it is gone.
# Usage: scripts/package-windows.sh [--test] [BUILD]   (default BUILD: build/windows-release)
set -euo pipefail
cd "$(dirname "$0")/.."

test_install=0
if [ "${1:-}" = --test ]; then
  test_install=1
  shift
fi
build=${1:-build/windows-release}
build=$(cd "$build" && pwd)
out=$build/package

command -v makensis >/dev/null && command -v zip >/dev/null || scripts/install-deps.sh windows

# One program of the build, wherever its directory puts it; nothing when it is not built.
program() {
  find "$build/src" -name "$1" -type f -not -path '*/CMakeFiles/*' | head -n 1
}
cli=$(program verdanthos-update-cli.exe)
window=$(program verdanthos-update.exe)
[ -n "$cli" ] || { echo "no verdanthos-update-cli.exe in $build (cmake --build --preset windows-release)" >&2; exit 1; }
version=$(sed -n 's/^project(verdanthos-update VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
name=verdanthos-update-$version-win64

rm -rf "$out"
mkdir -p "$out/$name"
cp "$cli" "$out/$name/"
if [ -n "$window" ]; then
  cp "$window" "$out/$name/"
else
  echo "note: no verdanthos-update.exe (the window) in $build; packing the command line only" >&2
fi
(cd "$out" && zip -q -r "$name.zip" "$name")
nsis_args=(-V2 -DVERSION="$version" -DOUTFILE="$out/$name-setup.exe" -DCLI_EXE="$cli")
[ -z "$window" ] || nsis_args+=(-DWINDOW_EXE="$window")
makensis "${nsis_args[@]}" packaging/windows/installer.nsi
rm -rf "${out:?}/$name"
echo "packed: $out/$name.zip ($(cd "$out" && unzip -Z1 "$name.zip" | grep -c '\.exe$') programs), $out/$name-setup.exe"

[ "$test_install" = 1 ] || exit 0

# --- silent install and uninstall under wine64, in the suite's prefix -----------------------
scripts/prepare-wine.sh
trap 'scripts/prepare-wine.sh --stop' EXIT
export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all
wine64=/usr/lib/wine/wine64
dir="$WINEPREFIX/drive_c/Program Files/Verdanthos Update"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Verdanthos Update"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\VerdanthosUpdate'
failures=0
expect() {  # expect DESCRIPTION COMMAND...
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# within SECONDS COMMAND...: true once COMMAND succeeds, false when SECONDS have passed.
within() {
  local end=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.2
  done
}
uninstall_entry() { timeout 60 "$wine64" reg query "$key" /v UninstallString; }
no_uninstall_entry() { ! uninstall_entry; }
gone() { [ ! -e "$1" ]; }

expect "no earlier installation" gone "$dir"
timeout 120 "$wine64" "$out/$name-setup.exe" /S
expect "the command line is installed" within 30 test -f "$dir/verdanthos-update-cli.exe"
if [ -n "$window" ]; then
  expect "the window is installed" test -f "$dir/verdanthos-update.exe"
  expect "the window's Start-menu shortcut" test -f "$menu/Verdanthos Update.lnk"
fi
expect "the uninstaller is installed" test -f "$dir/uninstall.exe"
expect "the command line's Start-menu shortcut" test -f "$menu/Verdanthos Update (command line).lnk"
expect "the uninstall entry" uninstall_entry
expect "the installed command line runs" timeout 60 "$wine64" "$dir/verdanthos-update-cli.exe" --version
# The uninstaller runs a copy of itself from the temporary folder and returns at once.
timeout 120 "$wine64" "$dir/uninstall.exe" /S
expect "uninstalling removes the program folder" within 60 gone "$dir"
expect "uninstalling removes the Start-menu folder" gone "$menu"
expect "uninstalling removes the uninstall entry" no_uninstall_entry
[ "$failures" = 0 ] || { echo "install test: $failures failed" >&2; exit 1; }
echo "install test: silent install and uninstall under wine passed"
