#!/bin/sh
# dropdeck.exe under Wine on a virtual X server: the window's title and size,
# and a real drag and drop from an X11 drag source that starts curvelle.exe.
# usage: window_test_wine.sh RUNNER DROPDECK_EXE CURVELLE_EXE HELPER
set -eu
runner=$1 dropdeck=$2 curvelle=$3 helper=$4

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
dropdeck_pid=
helper_pid=
cleanup() {
  if [ -n "$helper_pid" ]; then kill "$helper_pid" 2>/dev/null || true; fi
  if [ -n "$dropdeck_pid" ]; then kill "$dropdeck_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# The launcher starts .\curvelle.exe from its working directory.
cp "$curvelle" curvelle.exe
printf '{\n  "flags": "-z 5"\n}' > config.json
convert -size 24x16 xc:white -fill black -draw 'rectangle 4,4 15,11' -type Palette BMP3:a.bmp
convert -size 8x8 xc:red PNG24:rgb.png

"$runner" "$dropdeck" >/dev/null 2>&1 &
dropdeck_pid=$!
id=
for _ in $(seq 1 240); do
  id=$(xdotool search --name '^curvelle_gui$' 2>/dev/null | head -n 1 || true)
  [ -n "$id" ] && break
  sleep 0.25
done
[ -n "$id" ] || fail "no window named curvelle_gui"
sleep 1

# 280 x 280 outside at 96 DPI; Wine's X window is the part inside the border.
eval "$(xdotool getwindowgeometry --shell "$id")"
[ "$WIDTH" -ge 260 ] && [ "$WIDTH" -le 280 ] || fail "width $WIDTH"
[ "$HEIGHT" -ge 230 ] && [ "$HEIGHT" -le 280 ] || fail "height $HEIGHT"

"$helper" drag 600 40 "$PWD/a.bmp" "$PWD/rgb.png" > helper.txt &
helper_pid=$!
for _ in $(seq 1 100); do
  grep -q '^ready' helper.txt 2>/dev/null && break
  sleep 0.1
done
# Press over the helper, then move into the window and release over the picture.
xdotool mousemove 660 80 mousedown 1
for point in "670 85" "640 90" "400 100" "$((X + WIDTH / 2)) $((Y + 60))" \
             "$((X + WIDTH / 2 + 5)) $((Y + 70))"; do
  sleep 0.3
  xdotool mousemove $point
done
sleep 0.3
xdotool mouseup 1

# curvelle.exe ran on the accepted file only, with the stored options.
for _ in $(seq 1 240); do
  [ -s a.svg ] && break
  sleep 0.25
done
[ -s a.svg ] || fail "no a.svg: the drop did not start curvelle.exe"
grep -q '<svg' a.svg || fail "a.svg is no document"
[ ! -e rgb.svg ] || fail "the 24-bit PNG was traced"

# Closing saves the options line.
"$helper" close "$id"
for _ in $(seq 1 80); do
  kill -0 "$dropdeck_pid" 2>/dev/null || break
  sleep 0.25
done
expected=$(printf '{\n  "flags": "-z 5"\n}')
[ "$(cat config.json)" = "$expected" ] || fail "config.json: $(cat config.json)"
