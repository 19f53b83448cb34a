#!/bin/sh
# The Windows program writes the same bytes as the Linux one for the same
# inputs and options: every input form the decoders deliver differently, both
# tracing modes, every output format, files and standard input.
# Usage: same_documents_test.sh LINUX_CURVELLE WINDOWS_RUNNER CURVELLE_EXE SAMPLE_PNG
set -eu
linux=$1 runner=$2 exe=$3 sample=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
mkdir linux windows forms many

# Colour pictures of two kinds: flat shapes with soft edges, and noise.
convert -size 96x72 xc:white -fill '#c03030' -draw 'circle 30,36 30,10' \
  -fill '#2040b0' -draw 'ellipse 66,36 22,28 0,360' -fill '#30a040' \
  -draw 'polygon 10,66 48,42 90,70' -fill '#e0c020' -draw 'rectangle 36,6 60,24' shapes.png
convert -seed 11 -size 80x60 plasma:red-blue noise.png
# Every form: palette (8-bit and packed 2-bit), grey 8 and 16 bits (with a
# transparent grey), grey with alpha, RGB and RGBA of 8 and 16 bits, and BMP
# with a palette, 24 bits and bit fields (16-bit 565, 32-bit with alpha).
cp "$sample" forms/sample.png
convert noise.png -colors 12 -define png:color-type=3 PNG8:forms/palette.png
convert shapes.png -colors 4 -define png:color-type=3 -define png:bit-depth=2 PNG8:forms/palette2.png
convert shapes.png -colorspace Gray -define png:color-type=0 -define png:bit-depth=8 forms/grey8.png
convert noise.png -colorspace Gray -define png:color-type=0 -define png:bit-depth=16 forms/grey16.png
convert "$sample" -resize 40% -colorspace Gray -transparent white -define png:color-type=0 \
  -define png:bit-depth=8 forms/grey_key.png
convert -size 48x48 gradient:black-white -alpha set -channel A -fx 'i/w' +channel \
  -define png:color-type=4 -define png:bit-depth=16 forms/grey_alpha16.png
convert shapes.png PNG24:forms/rgb8.png
convert noise.png -alpha set -channel A -fx 'j<20?0.4:1' +channel PNG32:forms/rgba8.png
convert shapes.png -alpha set -channel A -fx 'i<30?0.3:1' +channel -define png:bit-depth=16 \
  PNG64:forms/rgba16.png
convert shapes.png -colors 8 -type Palette BMP3:forms/palette8.bmp
convert noise.png BMP3:forms/rgb24.bmp
convert shapes.png -define bmp:subtype=RGB565 BMP:forms/fields565.bmp
convert noise.png -alpha set -define bmp:subtype=ARGB8888 BMP:forms/fields8888.bmp
# JPEG (colour and grey), GIF (with a transparent colour) and TIFF, which each
# system decodes with its own library.
convert shapes.png -quality 90 JPEG:forms/photo.jpg
convert noise.png -colorspace Gray -quality 85 JPEG:forms/photo_grey.jpg
convert shapes.png -colors 6 -transparent white GIF:forms/clip.gif
# TIFF in colour and as a 1-bit fax page.
convert shapes.png -compress lzw TIFF:forms/colour_lzw.tif
convert shapes.png -monochrome -compress group4 TIFF:forms/fax_g4.tif
# Small noisy colour pictures: where the two systems' maths libraries once
# differed, one written coordinate in a few images moved by a last digit.
i=1
while [ $i -le 80 ]; do
  convert -seed $i -size $((i * 37 % 50 + 8))x$((i * 37 % 50 + 8)) plasma:fractal \
    -colors $((i % 12 + 3)) PNG24:many/r$i.png
  i=$((i + 1))
done

status=0
# Runs both programs on the same files with the same options in folders of
# their own (outputs take their automatic names, so no two inputs share a
# base name) and compares every output.
compare() {
  rm -rf linux/* windows/*
  cp "$inputs"/* linux/
  cp "$inputs"/* windows/
  files=$(ls "$inputs")
  linux_status=0 windows_status=0
  # shellcheck disable=SC2086
  (cd linux && "$linux" "$@" $files) || linux_status=$?
  # shellcheck disable=SC2086
  (cd windows && "$runner" "$exe" "$@" $files) || windows_status=$?
  if [ "$linux_status" -ne 0 ] || [ "$windows_status" -ne 0 ]; then
    echo "exit status $linux_status on Linux, $windows_status on Windows with options '$*'"
    status=1
  fi
  outputs=0
  for made in linux/*.svg linux/*.pdf linux/*.dxf; do
    [ -e "$made" ] || continue
    outputs=$((outputs + 1))
    if ! cmp -s "$made" "windows/${made#linux/}"; then
      echo "differs: ${made#linux/} with options '$*'"
      status=1
    fi
  done
  if [ "$outputs" -eq 0 ]; then
    echo "no documents with options '$*'"
    status=1
  fi
}

inputs=forms
for options in "" "-C" "-t 5 -a 0.6 -n" "-C -K -b 1" "-c" "-c -O 0.5 --stroke-width 2"; do
  for format in svg pdf dxf; do
    # shellcheck disable=SC2086
    compare $options -f $format
  done
done
inputs=many
for format in svg pdf dxf; do
  compare -C -f $format
done

# A TIFF of several pages: the first is traced, and both say how many there are.
convert shapes.png \( shapes.png -negate \) noise.png TIFF:pages.tif
"$linux" -o linux_pages.svg pages.tif 2> linux_pages.txt || status=1
"$runner" "$exe" -o windows_pages.svg pages.tif 2> windows_pages.txt || status=1
cmp linux_pages.svg windows_pages.svg || status=1
grep -q "TIFF with 3 pages" windows_pages.txt || { echo "no page notice on Windows"; status=1; }
grep -q "TIFF with 3 pages" linux_pages.txt || { echo "no page notice on Linux"; status=1; }

# Standard input to standard output.
"$linux" -C < forms/palette.png > linux.svg
"$runner" "$exe" -C < forms/palette.png > windows.svg
cmp linux.svg windows.svg || status=1
exit $status
