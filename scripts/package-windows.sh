#!/usr/bin/env bash
# Packs the Windows programs of a windows-release build: a portable .zip and an NSIS
# installer (64-bit), in BUILD/package/. Packs whichever of the two programs the build has:
# the command line always, the window (verdanthos-update.exe) when it is built; with them
# the read-me, the licence text and the sample update file.
# Signing: with SIGN_PKCS12 naming a code-signing certificate (PKCS#12; its password in
# SIGN_PASSWORD, the time-stamp server in SIGN_TIMESTAMP_URL), the programs and then the
# installer are signed with osslsigncode (apt-get install osslsigncode; on Windows, signtool
# sign /f CERT.p12 /p PASSWORD /fd sha256 /tr URL /td sha256 does the same). Without a
# certificate nothing is signed, and the script says so.
# --test then installs silently under wine64, checks the files, the Start-menu folder, the
# uninstall entry and that the PATH stays as it was, uninstalls silently and checks that all
# of it is gone; then the same with the PATH entry chosen (/PATH), which the uninstaller
# must take out again; then with system PATHs of 1,023, 1,024 and 4,000 characters (more than
# an NSIS string holds), which neither the installer nor the uninstaller may write, and one
# installed short and grown long before the uninstall, which the uninstaller leaves alone;
# and a PATH with empty entries, of which the uninstaller takes out only its own.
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

# sign FILE: signs FILE in place when a certificate is given.
sign() {
  [ -n "${SIGN_PKCS12:-}" ] || return 0
  command -v osslsigncode >/dev/null || { echo "SIGN_PKCS12 is set but osslsigncode is missing" >&2; exit 1; }
  osslsigncode sign -pkcs12 "$SIGN_PKCS12" -pass "${SIGN_PASSWORD:-}" -h sha256 \
    -n "Verdanthos Update" -t "${SIGN_TIMESTAMP_URL:-http://timestamp.digicert.com}" \
    -in "$1" -out "$1.signed" >/dev/null
  mv "$1.signed" "$1"
}
[ -n "${SIGN_PKCS12:-}" ] || echo "note: no SIGN_PKCS12 certificate given; the programs and the installer are not signed" >&2

rm -rf "$out"
mkdir -p "$out/$name"
cp "$cli" "$out/$name/verdanthos-update-cli.exe"
if [ -n "$window" ]; then
  cp "$window" "$out/$name/verdanthos-update.exe"
else
  echo "note: no verdanthos-update.exe (the window) in $build; packing the command line only" >&2
fi
for program in "$out/$name"/*.exe; do sign "$program"; done
# Windows' own line ends, for Notepad.
sed 's/$/\r/' packaging/windows/README.txt >"$out/$name/README.txt"
sed 's/$/\r/' LICENSE >"$out/$name/LICENCE.txt"
cp examples/Verdanthos_sample.led "$out/$name/"
(cd "$out" && zip -q -r "$name.zip" "$name")
nsis_args=(-V2 -DVERSION="$version" -DOUTFILE="$out/$name-setup.exe"
  -DCLI_EXE="$out/$name/verdanthos-update-cli.exe" -DDOCS="$out/$name" -DICON="$PWD/res/verdanthos.ico"
  -DWIZARD="$PWD/packaging/windows/wizard.bmp")
[ -z "$window" ] || nsis_args+=(-DWINDOW_EXE="$out/$name/verdanthos-update.exe")
makensis "${nsis_args[@]}" packaging/windows/installer.nsi
sign "$out/$name-setup.exe"
rm -rf "${out:?}/$name"
echo "packed: $out/$name.zip ($(cd "$out" && unzip -Z1 "$name.zip" | grep -c '\.exe$') programs), $out/$name-setup.exe"

[ "$test_install" = 1 ] || exit 0

# --- silent install and uninstall under wine64, in the suite's prefix -----------------------
scripts/prepare-wine.sh
trap 'scripts/prepare-wine.sh --stop' EXIT
export WINEPREFIX="$PWD/build/wine-prefix" WINEDEBUG=-all
# The installer's shortcuts stay inside the prefix: never in the host's application menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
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
# The installer and the uninstaller it writes carry the program's icon, not NSIS's own.
nsis_icon=/usr/share/nsis/Contrib/Graphics/Icons/modern-install.ico
project_icon() { scripts/pe-has-icon.py "$1" res/verdanthos.ico; }
not_nsis_icon() { ! scripts/pe-has-icon.py "$1" "$nsis_icon"; }
# The version resource's copyright (UTF-16, as resources hold text) names the licence.
mit_licensed() {
  python3 -c 'import sys; sys.exit(0 if "the verdanthos-update authors. MIT License.".encode("utf-16-le") in open(sys.argv[1], "rb").read() else 1)' "$1"
}
# Asked for a file with none given, the installed command line names the sample beside it.
names_installed_sample() {
  local said
  said=$(timeout 60 "$wine64" "$dir/verdanthos-update-cli.exe" --simulate 2>&1 >/dev/null </dev/null) && return 1
  grep -qF "verdanthos-update-cli --simulate \"$win_dir\Verdanthos_sample.led\"" <<<"$said"
}
# Apps shows the size from EstimatedSize, in KiB: the folder's, within a few KiB.
estimated_size() {
  local kib actual
  kib=$(timeout 60 "$wine64" reg query "$key" /v EstimatedSize | tr -d '\r' | sed -n 's/.*REG_DWORD *0x\([0-9a-fA-F]*\).*/\1/p')
  [ -n "$kib" ] || return 1
  actual=$(du -sk --apparent-size "$dir" | cut -f1)
  kib=$((16#$kib))
  echo "EstimatedSize $kib KiB, folder $actual KiB"
  [ "$kib" -gt 0 ] && [ $((kib - actual)) -le 16 ] && [ $((actual - kib)) -le 16 ]
}

env_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
system_path() { timeout 60 "$wine64" reg query "$env_key" /v Path | tr -d '\r' | sed -n 's/^ *Path *REG_[A-Z_]* *//p'; }
path_type=$(timeout 60 "$wine64" reg query "$env_key" /v Path | tr -d '\r' | sed -n 's/^ *Path *\(REG_[A-Z_]*\).*/\1/p')
path_before=$(system_path)
[ -n "$path_before" ] && [ -n "$path_type" ] || { echo "cannot read the prefix's system PATH" >&2; exit 1; }
# What the PATH must be after the step under test; the one before installing unless a case
# says otherwise.
path_expected=$path_before
set_system_path() { timeout 60 "$wine64" reg add "$env_key" /v Path /t "$path_type" /d "$1" /f; }
# The prefix is the suite's: its PATH is put back whatever happens here.
trap 'set_system_path "$path_before" >/dev/null 2>&1 || true; scripts/prepare-wine.sh --stop' EXIT
# path_of_length N: the PATH before, with an entry of padding that makes it N characters.
path_of_length() {
  local pad=';C:\verdanthos-test-padding-'
  local need=$(($1 - ${#path_before} - ${#pad}))
  printf '%s%s%s' "$path_before" "$pad" "$(head -c "$need" /dev/zero | tr '\0' 'x')"
}
win_dir='C:\Program Files\Verdanthos Update'
path_has_dir() { system_path | tr ';' '\n' | grep -qixF "$win_dir"; }
path_unchanged() { [ "$(system_path)" = "$path_expected" ]; }
path_is() { [ "$(system_path)" = "$1" ]; }

# install_silently [ARGS...]: a silent install, then the checks every install passes.
install_silently() {
  expect "no earlier installation" gone "$dir"
  timeout 120 "$wine64" "$out/$name-setup.exe" /S "$@"
  expect "the command line is installed" within 30 test -f "$dir/verdanthos-update-cli.exe"
  if [ -n "$window" ]; then
    expect "the window is installed" test -f "$dir/verdanthos-update.exe"
    expect "the window's Start-menu shortcut" test -f "$menu/Verdanthos Update.lnk"
  fi
  expect "the uninstaller is installed" test -f "$dir/uninstall.exe"
  expect "the read-me is installed" grep -q -- '--simulate Verdanthos_sample.led' "$dir/README.txt"
  expect "the licence text is installed" grep -q 'Copyright (c) .* the verdanthos-update authors' "$dir/LICENCE.txt"
  expect "the sample update file is installed" cmp "$dir/Verdanthos_sample.led" examples/Verdanthos_sample.led
  expect "the command line's Start-menu shortcut" test -f "$menu/Verdanthos Update (command line).lnk"
  expect "the read-me's Start-menu shortcut" test -f "$menu/Read me.lnk"
  expect "the uninstall entry" uninstall_entry
  expect "the uninstall entry gives the installed size" estimated_size
  expect "the uninstaller shows the program's icon" project_icon "$dir/uninstall.exe"
  expect "the uninstaller does not show NSIS's icon" not_nsis_icon "$dir/uninstall.exe"
  expect "the installed command line checks the installed sample" \
    timeout 60 "$wine64" "$dir/verdanthos-update-cli.exe" --check "$win_dir\Verdanthos_sample.led"
  expect "a bare --simulate names the installed sample" names_installed_sample
  expect "the command line's version resource names the licence" mit_licensed "$dir/verdanthos-update-cli.exe"
  if [ -n "$window" ]; then
    expect "the window's version resource names the licence" mit_licensed "$dir/verdanthos-update.exe"
  fi
}
# uninstall: a silent uninstall, then the checks that all of it is gone.
uninstall() {
  # The uninstaller runs a copy of itself from the temporary folder and returns at once.
  timeout 120 "$wine64" "$dir/uninstall.exe" /S
  expect "uninstalling removes the program folder" within 60 gone "$dir"
  expect "uninstalling removes the Start-menu folder" gone "$menu"
  expect "uninstalling removes the uninstall entry" no_uninstall_entry
  expect "uninstalling leaves the PATH as it should be" path_unchanged
}

expect "the installer shows the program's icon" project_icon "$out/$name-setup.exe"
expect "the installer does not show NSIS's icon" not_nsis_icon "$out/$name-setup.exe"
install_silently
expect "the PATH stays as it was unless chosen" path_unchanged
uninstall
install_silently /PATH
expect "chosen, the program folder is on the PATH" path_has_dir
uninstall

# A PATH longer than an NSIS string (1,024 characters with its end) reads as "" with the
# error flag set: written, it would become the program folder alone. Never written, at any
# length near or past the limit.
for length in 1023 1024 4000; do
  long=$(path_of_length "$length")
  [ "${#long}" = "$length" ] || { echo "a PATH of $length characters came out ${#long}" >&2; exit 1; }
  set_system_path "$long" >/dev/null
  path_expected=$long
  expect "a PATH of $length characters is set" path_unchanged
  install_silently /PATH
  expect "a PATH of $length characters stays as it was when the entry is chosen" path_unchanged
  uninstall
done

# Installed short, grown past the limit before the uninstall: the uninstaller cannot read it
# whole, so it leaves it, entry and all, rather than write it empty.
set_system_path "$path_before" >/dev/null
path_expected=$path_before
install_silently /PATH
expect "installed short, the program folder is on the PATH" path_has_dir
grown="$(system_path);C:\verdanthos-test-padding-$(head -c 1200 /dev/zero | tr '\0' 'x')"
set_system_path "$grown" >/dev/null
path_expected=$grown
uninstall

# Empty entries and a trailing separator are the user's: the uninstaller takes out its own
# entry and nothing else.
untidy="$path_before;;C:\verdanthos-test-kept;"
set_system_path "$untidy" >/dev/null
path_expected=$untidy
install_silently /PATH
expect "beside empty entries, the program folder is on the PATH" path_has_dir
uninstall
set_system_path "$path_before" >/dev/null
path_expected=$path_before
expect "no host menu entry was made" test -z "$(find "$HOME/.local/share/applications/wine" -newer "$out/$name-setup.exe" -name '*.desktop' 2>/dev/null | head -n 1)"
[ "$failures" = 0 ] || { echo "install test: $failures failed" >&2; exit 1; }
echo "install test: silent installs (with and without the PATH entry, with long and untidy PATHs) and uninstalls under wine passed"
