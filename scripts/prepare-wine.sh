#!/usr/bin/env bash
# Makes the wine prefix the Windows tests run in (build/wine-prefix, as the windows test
# presets name it) once, and starts a persistent wine server for it. Without a running server
# every test program waits seconds for wine's children to let go of the pipe.
# Also makes build/wine-prefix-window, a copy that draws on the X display (the window tests
# and the screenshot run in it under Xvfb), with Chinese text linked to WenQuanYi Micro Hei.
# Usage: scripts/prepare-wine.sh [--stop]
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine64=/usr/lib/wine/wine64

window_prefix="$PWD/build/wine-prefix-window"

if [ "${1:-}" = --stop ]; then
  wineserver -k 2>/dev/null || true
  WINEPREFIX="$window_prefix" wineserver -k 2>/dev/null || true
  exit 0
fi

if [ ! -f "$WINEPREFIX/.verdanthos-ready" ]; then
  rm -rf "$WINEPREFIX"
  mkdir -p build
  timeout 120 "$wine64" wineboot -i >/dev/null 2>&1
  # No X display here: the null driver still lets a hidden window register for device notices.
  timeout 60 "$wine64" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  timeout 60 wineserver -w
  touch "$WINEPREFIX/.verdanthos-ready"
fi
# Fails harmlessly when a server for the prefix runs already.
wineserver -p >/dev/null 2>&1 </dev/null || true
timeout 60 "$wine64" wineboot >/dev/null 2>&1

if [ ! -f "$window_prefix/.verdanthos-ready" ]; then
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
  touch "$window_prefix/.verdanthos-ready"
fi
