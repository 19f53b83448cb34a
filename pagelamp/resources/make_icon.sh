#!/bin/sh
# Draws the application icon with ImageMagick: pagelamp.png (256 x 256, for the
# Linux desktop): a page with lines of text under a lamp's glow.
# The output is committed; run this again only to change the look.
set -eu
cd "$(dirname "$0")"
convert -size 256x256 xc:none \
  -fill '#f2b705' -draw "circle 128,128 128,8" \
  -fill white -stroke '#444444' -strokewidth 6 -draw "roundrectangle 64,40 192,216 10,10" \
  -stroke '#666666' -strokewidth 8 \
  -draw "line 88,84 168,84" -draw "line 88,116 168,116" -draw "line 88,148 168,148" \
  -draw "line 88,180 140,180" \
  -depth 8 -define png:color-type=6 pagelamp.png
