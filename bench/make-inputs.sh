#!/usr/bin/env bash
# Generates the comparison inputs into the given folder (deterministic):
#   page.png            a 300-dpi A4 page of text (2480x3508) in DejaVu Serif
#   lineart-N.png       line art of N x N pixels (N = 2000, 4000, 8000), drawn by
#                       build/bin/make_lineart (ImageMagick's cache limits are too small)
#   flat.png            an 800x600 flat-colour picture of 32 colours
#   clipart.png         640x480 clip art on white: checkerboard, a window with white bars,
#                       flat shapes (no anti-aliasing)
#   batch/NN.png        50 small images of text and shapes
#   dither-2000.png     a 2000x2000 Floyd-Steinberg dithered picture (like a halftone scan)
#   checker-N.png       one-pixel checkerboards of N x N pixels (N = 1024, 2048, 4096)
#   plasma-N.png        colour photographs of N x N*2/3 pixels (N = 1500, 3000): seeded
#                       fractal plasma, a colour of its own at almost every pixel
#   palette-4096.png    4096x4096 palette image: 64x64 blocks of 256 colours, each colour
#                       scattered over the whole image
set -euo pipefail
out=${1:?usage: make-inputs.sh <folder>}
mkdir -p "$out/batch"
here=$(cd "$(dirname "$0")" && pwd)

draw() { python3 "$here/tools/draw_commands.py" "$@"; }

if [ ! -f "$out/page.png" ]; then
  mapfile -t args < <(draw page 2480 3508)
  convert -size 2480x3508 xc:white -fill black -font DejaVu-Serif -pointsize 42 "${args[@]}" \
    -type Grayscale -depth 8 "$out/page.png"
fi
lineart_tool=${LINEART_TOOL:-$here/../build/bin/make_lineart}
for n in 2000 4000 8000; do
  if [ ! -f "$out/lineart-$n.png" ]; then
    "$lineart_tool" "$n" "$out/lineart-$n.png"
  fi
done
if [ ! -f "$out/flat.png" ]; then
  mapfile -t args < <(draw flat 800 600)
  convert -size 800x600 xc:white +antialias -stroke none "${args[@]}" "PNG24:$out/flat.png"
fi
if [ ! -f "$out/clipart.png" ]; then
  mapfile -t args < <(draw clipart 640 480)
  convert -size 640x480 xc:white +antialias -stroke none "${args[@]}" "PNG24:$out/clipart.png"
fi
for i in $(seq -w 1 50); do
  if [ ! -f "$out/batch/$i.png" ]; then
    mapfile -t args < <(draw small 400 300 "$i")
    convert -size 400x300 xc:white -fill black -font DejaVu-Sans -pointsize 28 "${args[@]}" \
      -type Grayscale -depth 8 "$out/batch/$i.png"
  fi
done
if [ ! -f "$out/dither-2000.png" ]; then
  convert -seed 7 -size 2000x2000 plasma:fractal -blur 0x2 -colorspace gray \
    -dither FloydSteinberg -monochrome "$out/dither-2000.png"
fi
for n in 1024 2048 4096; do
  if [ ! -f "$out/checker-$n.png" ]; then
    convert -size "${n}x$n" pattern:gray50 -type bilevel "$out/checker-$n.png"
  fi
done
for n in 1500 3000; do
  if [ ! -f "$out/plasma-$n.png" ]; then
    convert -seed 11 -size "${n}x$((n * 2 / 3))" plasma:fractal "PNG24:$out/plasma-$n.png"
  fi
done
if [ ! -f "$out/palette-4096.png" ]; then
  python3 -c "
print('P3 64 64 255')
for y in range(64):
    for x in range(64):
        i = (x * 37 + y * 101 + x * y % 7) % 256
        print(i * 53 % 256, (i * 97 + 40) % 256, (i * 29 + 90) % 256)
" | convert ppm:- -sample 4096x4096 -define png:color-type=3 "PNG8:$out/palette-4096.png"
fi
