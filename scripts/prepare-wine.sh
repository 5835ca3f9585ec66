#!/usr/bin/env bash
# Makes the wine prefix the Windows tests run in (build/wine-prefix, as the windows test
# presets name it, or DIR) once, and starts a persistent wine server for it. Without a running
# server every test program waits seconds for wine's children to let go of the pipe. The VM
# tests copy the same prefix into their guest (--no-server: only make it).
# Also makes build/wine-prefix-window, a copy that draws on the X display (the window tests
# and the screenshot run in it under Xvfb), with Chinese text linked to WenQuanYi Micro Hei.
# Usage: scripts/prepare-wine.sh [--prefix DIR] [--no-server | --stop]
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
prefix="$root/build/wine-prefix"
window_prefix="$root/build/wine-prefix-window"
action=start
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --no-server) action=make; shift ;;
    --stop) action=stop; shift ;;
    *) echo "usage: $0 [--prefix DIR] [--no-server | --stop]" >&2; exit 2 ;;
  esac
done
# Wine takes only an absolute path.
mkdir -p "$prefix"
export WINEPREFIX="$(cd "$prefix" && pwd)"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither. No menu entries: whatever is
# installed in the prefix must never reach the host's application menu.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
wine64=/usr/lib/wine/wine64
# Bumped whenever the set-up below changes, so that older prefixes are made again.
version=3

if [ "$action" = stop ]; then
  wineserver -k 2>/dev/null || true
  WINEPREFIX="$window_prefix" wineserver -k 2>/dev/null || true
  exit 0
fi

if [ "$(cat "$WINEPREFIX/.verdanthos-ready" 2>/dev/null)" != "$version" ]; then
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  timeout 120 "$wine64" wineboot -i >/dev/null 2>&1
  # No X display here: the null driver still lets a hidden window register for device notices.
  timeout 60 "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  # Kept in the prefix too, so that every later run in it (and the VM's copy) makes none.
  timeout 60 "$wine64" reg add 'HKCU\Software\Wine\DllOverrides' \
    /v winemenubuilder.exe /d '' /f >/dev/null 2>&1
  # Wine's HID bus through hidraw only (the VM tests): SDL would claim game devices twice.
  timeout 60 "$wine64" reg add 'HKLM\System\CurrentControlSet\Services\winebus' \
    /v 'Enable SDL' /t REG_DWORD /d 0 /f >/dev/null 2>&1
  # Written out before the server goes (a kill right after an edit loses it).
  timeout 60 wineserver -w
  echo "$version" >"$WINEPREFIX/.verdanthos-ready"
fi
[ "$action" = start ] || exit 0
# Fails harmlessly when a server for the prefix runs already.
wineserver -p >/dev/null 2>&1 </dev/null || true
timeout 60 "$wine64" wineboot >/dev/null 2>&1

if [ "$(cat "$window_prefix/.verdanthos-ready" 2>/dev/null)" != "$version" ]; then
  rm -rf "$window_prefix"
  cp -a "$WINEPREFIX" "$window_prefix"
  rm -f "$window_prefix/.verdanthos-ready"
  (
    export WINEPREFIX="$window_prefix"
    reg() { timeout 60 "$wine64" reg "$@" >/dev/null 2>&1; }
    # The X11 driver (the copy's source draws nowhere).
    reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f
    # Every program in a virtual desktop of wine's own: wine draws the captions there, and
    # with no window manager on the X server a top-level window's hiding would otherwise
    # wait two seconds for one.
    reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f
    reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1024x768 /f
    # Chinese: the UI fonts fall back to WenQuanYi Micro Hei, and the dialog's font
    # (SimSun, by its Chinese name too) is that font.
    link='wqy-microhei.ttc,WenQuanYi Micro Hei'
    for font in Tahoma 'Microsoft Sans Serif' 'MS Shell Dlg' 'MS Shell Dlg 2' System; do
      reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
          /v "$font" /t REG_MULTI_SZ /d "$link" /f
    done
    for font in 宋体 SimSun; do
      reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d 'WenQuanYi Micro Hei' /f
    done
    timeout 60 wineserver -w
  )
  echo "$version" >"$window_prefix/.verdanthos-ready"
fi
