#!/usr/bin/env bash
# Builds the tool and updates the simulated module with the bundled sample file.
# Extra arguments go to the command-line front-end (default: --simulate on the sample).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh base >&2
cmake --preset release >/dev/null
cmake --build --preset release --target verdanthos-update-cli >&2

if [ $# -eq 0 ]; then
  set -- --simulate examples/Verdanthos_sample.led
fi
exec build/release/src/cli/verdanthos-update-cli "$@"
