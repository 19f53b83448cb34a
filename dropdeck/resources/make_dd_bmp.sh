#!/bin/sh
# Draws the drop-zone picture DD.bmp (280 x 220, 8-bit palette BMP) with
# ImageMagick. The output is committed; run this again only to change the look.
set -eu
cd "$(dirname "$0")"
font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
bold=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf

convert -size 280x220 xc:'#d9d9d9' \
  -fill none -stroke '#2e9e3e' -strokewidth 3 \
  -draw "stroke-dasharray 12 7 roundrectangle 8,8 271,211 10,10" \
  -stroke none -fill '#2e9e3e' \
  -draw "polygon 128,28 152,28 152,52 166,52 140,78 114,52 128,52" \
  -fill '#303030' -font "$bold" -pointsize 17 \
  -gravity north -annotate +0+92 'Drop image files here' \
  -font "$font" -pointsize 12 -fill '#404040' \
  -annotate +0+124 'Only BMP or PNG images' \
  -annotate +0+142 'of 256 colours or fewer' \
  -annotate +0+160 'are accepted.' \
  -colors 256 -type Palette -depth 8 -compress None \
  BMP3:DD.bmp
# 3780 pixels per metre (96 DPI) in both resolution fields.
printf '\304\016\000\000\304\016\000\000' | dd of=DD.bmp bs=1 seek=38 conv=notrunc status=none
