#!/bin/sh
# The Windows program writes the same bytes as the Linux one for the same
# inputs and options: both tracing modes, files and standard input.
# Usage: same_documents_test.sh LINUX_CURVELLE WINDOWS_RUNNER CURVELLE_EXE SAMPLE_PNG
set -eu
linux=$1 runner=$2 exe=$3 sample=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# Inputs in the forms the decoders deliver differently: palette, 16-bit, grey
# with a transparent grey, RGBA, and BMP.
cp "$sample" sample.png
convert sample.png -resize 50% -colors 12 -define png:color-type=3 PNG8:palette.png
convert sample.png -resize 40% -define png:bit-depth=16 PNG64:rgba16.png
convert sample.png -resize 40% -colorspace Gray -transparent white -define png:color-type=0 \
  -define png:bit-depth=8 grey_key.png
convert sample.png -resize 60% PNG32:rgba8.png
convert sample.png -resize 30% -type Palette BMP3:palette.bmp

status=0
for input in sample.png palette.png rgba16.png grey_key.png rgba8.png palette.bmp; do
  for options in "" "-C" "-t 5 -a 0.6 -n" "-C -K -b 1" "-c" "-c -O 0.5 --stroke-width 2"; do
    # shellcheck disable=SC2086
    "$linux" $options -o linux.svg "$input"
    # shellcheck disable=SC2086
    "$runner" "$exe" $options -o windows.svg "$input"
    if ! cmp -s linux.svg windows.svg; then
      echo "differs: $input with options '$options'"
      status=1
    fi
  done
done
# Standard input to standard output.
"$linux" -C < palette.png > linux.svg
"$runner" "$exe" -C < palette.png > windows.svg
cmp linux.svg windows.svg || status=1
exit $status
