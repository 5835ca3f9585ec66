#!/usr/bin/env bash
# Writes the window's pictures into docs/, on a virtual X server, from a simulated update
# of the sample file: screenshot-busy.png (mid-download, the buttons disabled) and
# screenshot.png (update done).
# "windows" writes docs/windows-dialog.png instead: the native Windows dialog under wine,
# with its caption and the bar held mid-download.
# "installer" writes docs/installer-welcome.png and docs/installer-licence.png: the first
# two pages of the Windows installer under wine (nothing is installed: it is cancelled).
# Builds what it needs first.
# Usage: scripts/screenshot.sh [windows|installer]
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = installer ]; then
  scripts/install-deps.sh windows >&2
  scripts/install-deps.sh gui >&2
  scripts/prepare-wine.sh >&2
  cmake --preset windows-release >/dev/null
  cmake --build --preset windows-release --target verdanthos-update-cli verdanthos-update >&2
  scripts/package-windows.sh >&2
  export SETUP_EXE
  SETUP_EXE=$(ls "$PWD"/build/windows-release/package/verdanthos-update-*-win64-setup.exe)
  export WINEPREFIX="$PWD/build/wine-prefix-window" WINEDEBUG=-all SHOT_DIR="$PWD/docs"
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    /usr/lib/wine/wine64 "$SETUP_EXE" &
    setup=$!
    window=$(timeout 60 xdotool search --sync --onlyvisible --name "Setup" | head -n 1)
    [ -n "$window" ] || { echo "the installer never showed its window" >&2; kill "$setup"; exit 1; }
    # Each page is drawn a moment after it is shown; nothing tells when.
    sleep 2
    import -window "$window" "$SHOT_DIR/installer-welcome.png"
    xdotool key --window "$window" Return   # Next: the licence page
    sleep 2
    import -window "$window" "$SHOT_DIR/installer-licence.png"
    kill "$setup" 2>/dev/null || true
    wineserver -k 2>/dev/null || true
  '
  echo "$PWD/docs/installer-welcome.png"
  echo "$PWD/docs/installer-licence.png"
  exit 0
fi

if [ "${1:-}" = windows ]; then
  scripts/install-deps.sh windows >&2
  scripts/install-deps.sh gui >&2
  scripts/prepare-wine.sh >&2
  cmake --preset windows-release >/dev/null
  cmake --build --preset windows-release --target verdanthos-update-screenshot >&2
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # Wine sees the host's root as drive Z:.
  winpath() { printf 'Z:%s' "${1//\//\\}"; }
  export WINEPREFIX="$PWD/build/wine-prefix-window" WINEDEBUG=-all
  export SHOT_EXE="$PWD/build/windows-release/tools/screenshot/verdanthos-update-screenshot.exe"
  export SHOT_DIR; SHOT_DIR=$(winpath "$work")
  export SHOT_READY="$work/ready" SHOT_DONE="$work/done" SHOT_OUT="$PWD/docs/windows-dialog.png"
  export SHOT_READY_W SHOT_DONE_W
  SHOT_READY_W=$(winpath "$SHOT_READY")
  SHOT_DONE_W=$(winpath "$SHOT_DONE")
  timeout 300 xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    set -euo pipefail
    /usr/lib/wine/wine64 "$SHOT_EXE" "$SHOT_DIR" "$SHOT_READY_W" "$SHOT_DONE_W" &
    shot=$!
    for _ in $(seq 600); do [ -s "$SHOT_READY" ] && break; sleep 0.1; done
    [ -s "$SHOT_READY" ] || { echo "the program never got ready" >&2; kill "$shot"; exit 1; }
    import -window root -crop "$(cat "$SHOT_READY")" +repage "$SHOT_OUT"
    touch "$SHOT_DONE"
    wait "$shot"
    wineserver -k 2>/dev/null || true
  '
  echo "$SHOT_OUT"
  exit 0
fi

scripts/install-deps.sh gui >&2
cmake --preset release >/dev/null
cmake --build --preset release --target verdanthos-update-screenshot >&2

mkdir -p docs
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1024x768x24" \
    build/release/tools/screenshot/verdanthos-update-screenshot \
    examples/Verdanthos_sample.led docs
