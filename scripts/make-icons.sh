#!/usr/bin/env bash
# Renders the hicolor PNGs in packaging/icons/ from res/verdanthos-update.svg. Run it after
# changing the SVG and commit the PNGs: a build then needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v rsvg-convert >/dev/null || scripts/install-deps.sh package
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" res/verdanthos-update.svg \
    -o "packaging/icons/verdanthos-update-$size.png"
done
