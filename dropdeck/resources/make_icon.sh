#!/bin/sh
# Draws the application icon with ImageMagick: dropdeck.png (256 x 256, for the
# Linux desktop) and dropdeck.ico (256 PNG-compressed, 48, 32 and 16, all 32-bit).
# The outputs are committed; run this again only to change the look.
set -eu
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#2e9e3e' -draw "roundrectangle 8,8 247,247 40,40" \
  -fill '#d9d9d9' -draw "roundrectangle 40,150 215,215 14,14" \
  -fill white -draw "polygon 104,32 152,32 152,96 184,96 128,156 72,96 104,96" \
  -depth 8 -define png:color-type=6 dropdeck.png
convert dropdeck.png -define icon:auto-resize=256,48,32,16 dropdeck.ico
