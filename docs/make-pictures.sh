#!/bin/sh
# Draws the README's before/after pictures from samples/sample.png with the built
# curvelle, ImageMagick and rsvg-convert. The outputs are committed; run this
# again after a change that alters the traced result.
# usage: docs/make-pictures.sh [CURVELLE]   (default build/bin/curvelle)
set -eu
cd "$(dirname "$0")/.."
curvelle=${1:-build/bin/curvelle}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Black and white: the sample as it is, and its trace rendered at the same size.
cp samples/sample.png docs/bw-before.png
"$curvelle" -o "$work/bw.svg" samples/sample.png
rsvg-convert -w 320 -h 200 -b white "$work/bw.svg" -o "$work/bw.png"
convert "$work/bw.png" -colorspace Gray -depth 8 -strip docs/bw-after.png

# Colour: the sample's shapes painted in four colours, reduced to a palette image.
convert -size 320x200 xc:'#1f5fbf' \
  -fill '#d03030' -draw 'rectangle 0,100 105,200' \
  -fill '#2e9e3e' -draw 'rectangle 106,100 220,200' \
  -fill '#e08a10' -draw 'rectangle 221,100 320,200' "$work/paint.png"
# Screen keeps white where the sample is white and the paint where it is black.
convert "$work/paint.png" \( samples/sample.png -colorspace sRGB \) -compose Screen -composite \
  +dither -colors 8 -type Palette -strip "PNG8:docs/color-before.png"
"$curvelle" -C -o "$work/color.svg" docs/color-before.png
rsvg-convert -w 320 -h 200 -b white "$work/color.svg" -o "$work/color.png"
convert "$work/color.png" +dither -colors 32 -strip "PNG8:docs/color-after.png"

# A detail four times enlarged: pixels before, curves after.
convert samples/sample.png -crop 70x60+18+20 +repage -filter point -resize 400% "$work/a.png"
rsvg-convert -w 1280 -h 800 "$work/bw.svg" -o "$work/big.png"
convert "$work/big.png" -background white -flatten -crop 280x240+72+80 +repage "$work/b.png"
convert "$work/a.png" "$work/b.png" -bordercolor '#888888' -border 1 +append -colorspace Gray \
  -depth 8 -strip docs/detail.png

# Centre lines: pen strokes of several widths, and their -c trace drawn as thin
# single strokes over a faint copy of the drawing.
convert -size 320x200 xc:white -fill none -stroke black \
  -draw "stroke-linecap round stroke-linejoin round stroke-width 7 path 'M 30,160 L 30,40 L 90,40'
    stroke-width 4 circle 150,100 150,55 stroke-width 9 path 'M 210,170 L 245,40 L 280,170'
    stroke-width 5 line 225,120 265,120 stroke-width 3 path 'M 20,185 C 100,150 200,200 300,180'" \
  -colorspace Gray -depth 8 -strip docs/centerline-before.png
"$curvelle" -c --stroke-width 1.5 -o "$work/centre.svg" docs/centerline-before.png
rsvg-convert -w 320 -h 200 "$work/centre.svg" -o "$work/centre.png"
convert docs/centerline-before.png -fill white -colorize 75% "$work/centre.png" -composite \
  -colorspace Gray -depth 8 -strip docs/centerline-after.png
