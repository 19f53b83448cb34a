#!/bin/sh
# Window test: runs dropdeck under a virtual X server, either copied to a
# folder of its own with a stand-in curvelle on PATH and a planted one in its
# working directory that must not run (hook_drop, real_drag, menu_start), or
# as installed, in an empty working directory with the real curvelle beside
# it (installed_*). The home folder and XDG_CONFIG_HOME are scratch folders.
# usage: window_test.sh no_display|hook_drop|real_drag|menu_start|installed_drop|installed_failure DROPDECK HELPER
set -eu

scenario=$1
dropdeck=$2
helper=$3
# Started from other folders below.
case $dropdeck in /*) ;; *) dropdeck=$PWD/$dropdeck ;; esac

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$scenario" = no_display ]; then
  err=$(mktemp)
  status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "$dropdeck" >/dev/null 2>"$err" || status=$?
  message=$(cat "$err")
  rm -f "$err"
  [ "$status" -eq 1 ] || fail "exit status $status without a display"
  case "$message" in
    "Window creation failed: "*) exit 0 ;;
    *) fail "stderr: $message" ;;
  esac
fi

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" sh "$0" "$@"
fi

work=$(mktemp -d)
pictures=$(mktemp -d)
dropdeck_pid=
helper_pid=
cleanup() {
  if [ -n "$helper_pid" ]; then kill "$helper_pid" 2>/dev/null || true; fi
  if [ -n "$dropdeck_pid" ]; then kill "$dropdeck_pid" 2>/dev/null || true; fi
  rm -rf "$work" "$pictures"
}
trap cleanup EXIT
cd "$work"

# Waits until FILE has a line matching PATTERN; the limit only stops a hang.
wait_for_line() {
  tries=0
  until grep -q "$2" "$1" 2>/dev/null; do
    tries=$((tries + 1))
    [ $tries -lt 600 ] || fail "no line '$2' in $1: $(cat "$1" 2>/dev/null)"
    sleep 0.1
  done
}

expect_file() {
  actual=$(od -c "$1")
  wanted=$(printf %b "$2" | od -c)
  [ "$actual" = "$wanted" ] || fail "$1 holds:
$actual
instead of:
$wanted"
}

dropdeck_path=$PATH
home=$work/home
mkdir -p "$home"
case "$scenario" in
installed_*)
  # Nothing in the working folder and nothing on dropdeck's PATH: it must find
  # curvelle beside itself.
  dropdeck_path=$work/no-programs-here
  convert -size 24x24 xc:white -fill black -draw 'rectangle 4,4 19,19' -type Palette \
    BMP3:"$pictures/square.bmp"
  # Passes the header test (8 bits per pixel) but cannot be decoded.
  printf 'BM\0\0\0\0\0\0\0\0\0\0\0\0\50\0\0\0\0\0\0\0\0\0\0\0\1\0\10\0' > "$pictures/broken.bmp"
  ;;
*)
  # A copy with no curvelle beside it; the stand-in tracer on PATH records
  # the arguments of each call, one per line.
  mkdir programs tools
  cp "$dropdeck" programs/dropdeck
  dropdeck=$work/programs/dropdeck
  dropdeck_path=$work/tools:$PATH
  cat > tools/curvelle <<'SH'
#!/bin/sh
{ for a in "$@"; do printf '%s\n' "$a"; done; echo "--end"; } >> calls.txt
echo "output that goes nowhere"
SH
  chmod +x tools/curvelle
  # A program of that name in the working folder comes after PATH.
  printf '#!/bin/sh\necho planted >> calls.txt\n' > curvelle
  chmod +x curvelle

  convert -size 4x40 gradient: -type Palette BMP3:a.bmp
  convert -size 4x4 xc:red -define png:color-type=3 "PNG:b c.png"
  convert -size 4x4 xc:red PNG24:rgb.png
  printf '{"flags": "-C -z 5"}' > config.json
  ;;
esac

mkfifo drops
start_folder=$work
if [ "$scenario" = menu_start ]; then
  # As the desktop menu starts it: in the home folder, which holds no config.json.
  start_folder=$home
  rm -f config.json
fi
(cd "$start_folder" && DROPDECK_TEST_HOOKS=1 PATH=$dropdeck_path HOME=$home \
  XDG_CONFIG_HOME=$work/xdg exec "$dropdeck") < drops > events.txt 2> stderr.txt &
dropdeck_pid=$!
exec 3> drops
wait_for_line events.txt '^ready'
# "ready" gives the picture's and the text edit's x, y, width and height.
set -- $(grep '^ready' events.txt)
picture_x=$(($2 + $4 / 2)) picture_y=$(($3 + $5 / 2))
text_x=$(($6 + $8 / 2)) text_y=$(($7 + $9 / 2))
window=$(xdotool search --name '^curvelle_gui$')

# Closes the window as a window manager would and checks what the closing
# saved, in config.json of the working folder or in the file given.
close_and_expect_config() {
  "$helper" close "$window"
  status=0
  wait "$dropdeck_pid" || status=$?
  dropdeck_pid=
  [ "$status" -eq 0 ] || fail "dropdeck exit status $status"
  [ "$(tail -n 1 events.txt)" = saved ] || fail "events: $(cat events.txt)"
  expect_file "${2:-config.json}" "$1"
}

case "$scenario" in
hook_drop)
  xwininfo -id "$window" > info.txt
  grep -q 'Width: 280$' info.txt && grep -q 'Height: 280$' info.txt || fail "size: $(cat info.txt)"
  # Fixed size: the size hints pin minimum and maximum, and the window manager
  # functions offer move, minimise and close only (no resize, no maximise).
  xprop -id "$window" WM_NAME WM_NORMAL_HINTS _MOTIF_WM_HINTS > props.txt
  grep -q 'WM_NAME(STRING) = "curvelle_gui"' props.txt || fail "title: $(cat props.txt)"
  grep -q 'minimum size: 280 by 280' props.txt && grep -q 'maximum size: 280 by 280' props.txt ||
    fail "size hints: $(cat props.txt)"
  grep -q '_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x1, 0x2c,' props.txt || fail "functions: $(cat props.txt)"

  # A drop of refused files only names them with the reason and starts
  # nothing; a mixed drop starts one run on the others and names the refused.
  printf 'drop\t%s\n' "$PWD/rgb.png" >&3
  wait_for_line events.txt '^label Not traced'
  printf 'drop\t%s\t%s\t%s\n' "$PWD/a.bmp" "$PWD/rgb.png" "$PWD/b c.png" >&3
  wait_for_line events.txt '^bar done 0$'
  expect_file calls.txt "-C\n-z\n5\n$PWD/a.bmp\n$PWD/b c.png\n--end\n"
  [ "$(sed 1d events.txt)" = "bar idle 0
label Not traced: rgb.png | RGB PNG: more than 256 colours
bar running 1
label Tracing a.bmp and 1 more | Not traced: rgb.png (RGB PNG: more than 256 colours)
bar done 0
label Finished a.bmp and 1 more | Not traced: rgb.png (RGB PNG: more than 256 colours)" ] ||
    fail "events: $(cat events.txt)"

  # The window is drawn: the picture shows the drop zone's dashed green border.
  import -window root shot.png
  convert shot.png -crop "$4x$5+$2+$3" +repage picture.png
  green=$(convert picture.png -fuzz 12% -fill '#ff00ff' -opaque '#2e9e3e' \
    -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' -format '%[fx:mean]' info:)
  awk -v g="$green" 'BEGIN { exit !(g > 0.01) }' || fail "no green border in the picture ($green)"

  # Typed options, a line break included, are saved on closing.
  xdotool mousemove "$text_x" "$text_y" click 1
  xdotool key ctrl+End type ' -a 0.5'
  xdotool key Return type -- '-k'
  close_and_expect_config '{\n  "flags": "-C -z 5 -a 0.5\\r\\n-k"\n}'
  ;;
real_drag)
  "$helper" drag 400 40 "$PWD/a.bmp" "$PWD/rgb.png" "$PWD/b c.png" > helper.txt &
  helper_pid=$!
  wait_for_line helper.txt '^ready'
  # Press over the helper, cross the picture, release over the text edit.
  xdotool mousemove 460 80 mousedown 1
  for point in "470 85" "450 90" "300 100" "$picture_x $picture_y" "$text_x $picture_y" \
               "$text_x $text_y"; do
    sleep 0.2
    xdotool mousemove $point
  done
  sleep 0.2
  xdotool mouseup 1
  wait_for_line events.txt '^bar done 0$'
  expect_file calls.txt "-C\n-z\n5\n$PWD/a.bmp\n$PWD/b c.png\n--end\n"
  close_and_expect_config '{\n  "flags": "-C -z 5"\n}'
  ;;
menu_start)
  # A writable home folder gets no config.json: the settings go to the
  # user's configuration folder.
  close_and_expect_config '{\n  "flags": "-C"\n}' "$work/xdg/dropdeck/config.json"
  [ ! -e "$home/config.json" ] || fail "config.json written in the home folder"
  ;;
installed_drop)
  printf 'drop\t%s\n' "$pictures/square.bmp" >&3
  wait_for_line events.txt '^bar done 0$'
  grep -qx "label Wrote square.svg | in $pictures" events.txt || fail "events: $(cat events.txt)"
  grep -q '<path' "$pictures/square.svg" || fail "no traced path: $(cat "$pictures/square.svg")"
  # The empty working folder holds no config.json: the options line goes to
  # the user's configuration folder.
  close_and_expect_config '{\n  "flags": "-C"\n}' "$work/xdg/dropdeck/config.json"
  [ ! -e config.json ] || fail "config.json written in the working folder"
  ;;
installed_failure)
  printf 'drop\t%s\n' "$pictures/broken.bmp" >&3
  wait_for_line events.txt '^bar failed 0$'
  grep -q "^label Failed: broken.bmp | failed to decode image: " events.txt ||
    fail "events: $(cat events.txt)"
  [ ! -e "$pictures/broken.svg" ] || fail "an output was written"
  # The window keeps its size however long the message; the bar is drawn red.
  sleep 0.5
  xwininfo -id "$window" > info.txt
  grep -q 'Width: 280$' info.txt && grep -q 'Height: 280$' info.txt || fail "size: $(cat info.txt)"
  import -window "$window" shot.png
  red=$(convert shot.png -crop "262x40+9+235" +repage -fuzz 15% -fill '#ff00ff' -opaque '#c01c28' \
    -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' -format '%[fx:mean]' info:)
  awk -v r="$red" 'BEGIN { exit !(r > 0.02) }' || fail "no red bar ($red)"
  close_and_expect_config '{\n  "flags": "-C"\n}' "$work/xdg/dropdeck/config.json"
  ;;
*)
  fail "unknown scenario $scenario"
  ;;
esac
