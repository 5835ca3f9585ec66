#!/usr/bin/env bash
# Builds the tool and updates the simulated module with the bundled sample file, on the
# command line (no display needed).
#   scripts/run.sh [ARGS]         ARGS go to the command-line front-end
#                                 (default: --simulate on the sample)
#   scripts/run.sh --gui [ARGS]   builds the window and starts it instead; ARGS go to it
#                                 (default: --simulate with the sample chosen)
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--gui" ]; then
  shift
  scripts/install-deps.sh gui >&2
  cmake --preset release >/dev/null
  cmake --build --preset release --target verdanthos-update >&2
  if [ $# -eq 0 ]; then
    set -- --simulate examples/Verdanthos_sample.led
    if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
      echo "run.sh --gui: no display; run it in a desktop session (or ssh -X), or use scripts/run.sh" >&2
      exit 1
    fi
  fi
  exec build/release/src/ui/wx/verdanthos-update "$@"
fi

scripts/install-deps.sh base >&2
cmake --preset release >/dev/null
cmake --build --preset release --target verdanthos-update-cli >&2

if [ $# -eq 0 ]; then
  set -- --simulate examples/Verdanthos_sample.led
fi
exec build/release/src/cli/verdanthos-update-cli "$@"
