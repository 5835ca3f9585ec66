#!/usr/bin/env bash
# Renders the hicolor PNGs in packaging/icons/ and the installer's picture,
# packaging/windows/wizard.bmp, from res/verdanthos-update.svg. Run it after changing the
# SVG and commit what it made: a build then needs no SVG renderer.
set -euo pipefail
cd "$(dirname "$0")/.."

command -v rsvg-convert >/dev/null || scripts/install-deps.sh package
for size in 16 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" res/verdanthos-update.svg \
    -o "packaging/icons/verdanthos-update-$size.png"
done

# The Windows installer's welcome and finish pages show a 164 x 314 picture down their left
# side: the icon on white, not NSIS's own. BMP 3, 24 bits, as NSIS takes it.
command -v convert >/dev/null || scripts/install-deps.sh gui
rsvg-convert -w 128 -h 128 res/verdanthos-update.svg -o "${TMPDIR:-/tmp}/verdanthos-wizard-icon.png"
convert -size 164x314 xc:white "${TMPDIR:-/tmp}/verdanthos-wizard-icon.png" -gravity north \
  -geometry +0+40 -composite -background white -flatten -type TrueColor \
  BMP3:packaging/windows/wizard.bmp
rm -f "${TMPDIR:-/tmp}/verdanthos-wizard-icon.png"
