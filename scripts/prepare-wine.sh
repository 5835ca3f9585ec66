#!/usr/bin/env bash
# Makes the wine prefix the Windows tests run in (build/wine-prefix, as the windows test
# presets name it) once, and starts a persistent wine server for it. Without a running server
# every test program waits seconds for wine's children to let go of the pipe.
# Usage: scripts/prepare-wine.sh [--stop]
set -euo pipefail
cd "$(dirname "$0")/.."

export WINEPREFIX="$PWD/build/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: the tests need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine64=/usr/lib/wine/wine64

if [ "${1:-}" = --stop ]; then
  wineserver -k 2>/dev/null || true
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
