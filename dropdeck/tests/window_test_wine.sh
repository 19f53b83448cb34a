#!/bin/sh
# dropdeck.exe under Wine on a virtual X server: the window's title and size,
# and real drags and drops from an X11 drag source that start curvelle.exe:
# files with Japanese names, and a failing file whose two-line report and
# error bar are read back from the window by PROBE.
# usage: window_test_wine.sh RUNNER DROPDECK_EXE CURVELLE_EXE HELPER DISPLAY_FILE PROBE
# DISPLAY_FILE names the X server that the wine fixture started for the run:
# the Wine session's desktop lives there, so the window must too.
set -eu
runner=$1 dropdeck=$2 curvelle=$3 helper=$4 probe=$6

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

[ -s "$5" ] || fail "no X server of the Wine session ($5)"
DISPLAY=$(cat "$5")
export DISPLAY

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
cp a.bmp 画像パレット.bmp
cp a.bmp plain.bmp
# A BMP header that passes the drop test, with its pixels missing.
head -c 100 a.bmp > broken.bmp

"$runner" "$dropdeck" >dropdeck.txt 2>&1 &
dropdeck_pid=$!
# Ready once the window is mapped (Wine makes the X window, name included,
# before showing it); the limit only stops a hang.
id=
tries=0
until id=$(xdotool search --onlyvisible --name '^curvelle_gui$' 2>/dev/null | head -n 1) &&
      [ -n "$id" ]; do
  if ! kill -0 "$dropdeck_pid" 2>/dev/null; then
    status=0
    wait "$dropdeck_pid" || status=$?
    dropdeck_pid=
    fail "dropdeck.exe ended (status $status) before its window showed: $(cat dropdeck.txt)"
  fi
  tries=$((tries + 1))
  [ $tries -lt 1200 ] || fail "no window named curvelle_gui"
  sleep 0.1
done

# 280 x 280 outside at 96 DPI; Wine's X window is the part inside the border.
eval "$(xdotool getwindowgeometry --shell "$id")"
[ "$WIDTH" -ge 260 ] && [ "$WIDTH" -le 280 ] || fail "width $WIDTH"
[ "$HEIGHT" -ge 230 ] && [ "$HEIGHT" -le 280 ] || fail "height $HEIGHT"

# Drags FILE... from the helper's window onto the picture and drops them.
drag() {
  rm -f helper.txt
  "$helper" drag 600 40 "$@" > helper.txt &
  helper_pid=$!
  tries=0
  until grep -q '^ready' helper.txt 2>/dev/null; do
    kill -0 "$helper_pid" 2>/dev/null || fail "the drag helper ended"
    tries=$((tries + 1))
    [ $tries -lt 600 ] || fail "the drag helper did not show"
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
  sleep 0.3
  kill "$helper_pid" 2>/dev/null || true
  wait "$helper_pid" 2>/dev/null || true
  helper_pid=
}

# Waits until FILE exists and is not empty.
await() {
  for _ in $(seq 1 240); do
    [ -s "$1" ] && return 0
    sleep 0.25
  done
  return 1
}

drag "$PWD/a.bmp" "$PWD/rgb.png"
# curvelle.exe ran on the accepted file only, with the stored options.
await a.svg || fail "no a.svg: the drop did not start curvelle.exe"
grep -q '<svg' a.svg || fail "a.svg is no document"
[ ! -e rgb.svg ] || fail "the 24-bit PNG was traced"

# A Japanese name, alone and beside a plain one.
drag "$PWD/画像パレット.bmp"
await 画像パレット.svg || fail "no 画像パレット.svg: a Japanese name was not traced"
rm 画像パレット.svg
drag "$PWD/画像パレット.bmp" "$PWD/plain.bmp"
await 画像パレット.svg || fail "no 画像パレット.svg beside plain.svg"
await plain.svg || fail "no plain.svg beside 画像パレット.svg"

# A failure: the file on the first line, curvelle's reason whole on the
# second (its error line without the file's name), the bar full and in its error state.
drag "$PWD/broken.bmp"
report=
for _ in $(seq 1 240); do
  report=$("$runner" "$probe" | tr -d '\r') || fail "the probe found no window"
  case $report in *"heading Failed: "*) break ;; esac
  sleep 0.25
done
printf '%s\n' "$report" | grep -qx 'heading Failed: broken.bmp' || fail "first line: $report"
expected=$("$runner" "$curvelle" -z 5 broken.bmp 2>&1 | head -n 1 | tr -d '\r' || true)
[ -n "$expected" ] || fail "curvelle.exe accepted broken.bmp"
# curvelle names the failed file first; the label's first line already does.
expected=${expected#broken.bmp: }
printf '%s\n' "$report" | grep -qxF "detail $expected" || fail "second line: $report (expected $expected)"
# The bar is full and still (Wine keeps no error state: PBM_GETSTATE answers
# normal), and red where it shows: the middle of the bar, 16 px high and 9 px
# above the bottom.
printf '%s\n' "$report" | grep -qE '^bar (error|normal) 100 still$' || fail "bar: $report"
pixel=$(import -window root -crop "1x1+$((X + WIDTH / 2))+$((Y + HEIGHT - 17))" txt:- |
        sed -n 's/.*srgb(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \2 \3/p')
set -- $pixel
[ "${1:-0}" -ge 150 ] && [ "${2:-255}" -le 100 ] && [ "${3:-255}" -le 100 ] ||
  fail "the bar is not red after the failure: $pixel"

# Closing saves the options line.
"$helper" close "$id"
status=0
wait "$dropdeck_pid" || status=$?
dropdeck_pid=
[ "$status" -eq 0 ] || fail "dropdeck.exe exit status $status: $(cat dropdeck.txt)"
expected=$(printf '{\n  "flags": "-z 5"\n}')
[ "$(cat config.json)" = "$expected" ] || fail "config.json: $(cat config.json)"
