#!/usr/bin/env bash
# Writes the window's pictures into docs/, on a virtual X server, from a simulated update
# of the sample file: screenshot-busy.png (mid-download, the buttons disabled),
# screenshot.png (the start size, update done) and screenshot-grown.png (made larger).
# Builds what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh gui >&2
cmake --preset release >/dev/null
cmake --build --preset release --target verdanthos-update-screenshot >&2

mkdir -p docs
NO_AT_BRIDGE=1 xvfb-run -a -s "-screen 0 1024x768x24" \
    build/release/src/ui/wx/verdanthos-update-screenshot \
    examples/Verdanthos_sample.led docs
