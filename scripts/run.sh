#!/usr/bin/env bash
# Builds the tool and updates the simulated module with the bundled sample file, on the
# command line (no display needed).
#   scripts/run.sh [ARGS]         ARGS go to the command-line front-end
#                                 (default: --simulate on the sample)
#   scripts/run.sh --gui [ARGS]   builds the window and starts it instead; ARGS go to it
#                                 (default: --simulate with the sample chosen)
#   Files named in ARGS are taken from where you stand, not from the source tree.
set -euo pipefail
# Builds in the source tree; the program then runs where the user called this from.
root=$(cd "$(dirname "$0")/.." && pwd)
build() { (cd "$root" && scripts/install-deps.sh "$1" >&2 && cmake --preset release >/dev/null &&
  cmake --build --preset release --target "$2" >&2); }

if [ "${1:-}" = "--gui" ]; then
  shift
  build gui verdanthos-update
  if [ $# -eq 0 ]; then
    set -- --simulate "$root/examples/Verdanthos_sample.led"
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      echo "run.sh --gui: no display; run it in a desktop session (or ssh -X), or use scripts/run.sh" >&2
      exit 1
    fi
  fi
  exec "$root/build/release/src/ui/wx/verdanthos-update" "$@"
fi

build base verdanthos-update-cli

if [ $# -eq 0 ]; then
  set -- --simulate "$root/examples/Verdanthos_sample.led"
fi
exec "$root/build/release/src/cli/verdanthos-update-cli" "$@"
