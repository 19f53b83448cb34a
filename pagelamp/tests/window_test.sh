#!/usr/bin/env bash
# window_test.sh <pagelamp> <close_window>, run under Xvfb: the viewer opens its
# window titled "Pagelamp" on the document, and closing the window ends it with status 0.
set -uo pipefail
viewer=$1
closer=$2

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; wait "$pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- stdout"; cat "$work/out.txt" 2>/dev/null
  echo "--- stderr"; cat "$work/err.txt" 2>/dev/null
  exit 1
}

if (exec 3<>/dev/tcp/127.0.0.1/8080) 2>/dev/null; then
  fail "port 8080 on 127.0.0.1 is taken by another program; free it to run this test"
fi

# A document whose text is large and dark, so its rendering is plain on a screenshot.
cat > "$work/README.md" <<'MD'
# ████████████ Window check ████████████

██████████████████████████████████████████████████ text of the document
MD

cd "$work"
"$viewer" > out.txt 2> err.txt &
pid=$!

win=""
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --name '^Pagelamp$' 2>/dev/null | head -n 1)
  [ -n "$win" ] && break
  kill -0 "$pid" 2>/dev/null || fail "the viewer ended before showing its window"
  sleep 0.2
done
[ -n "$win" ] || fail "no visible window titled Pagelamp"
# 1280x900 is asked for; the 1024x768 screen cannot hold it, so it is fitted.
size=$(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
read -r width height <<< "$size"
[ -n "$width" ] && [ "$width" -le 1024 ] && [ "$height" -le 768 ] && [ "$width" -ge 600 ] &&
  [ "$height" -ge 400 ] ||
  fail "window does not fit the 1024x768 screen: $(xdotool getwindowgeometry "$win")"

# The page loads asynchronously: take screenshots until the document shows.
ink=0
for _ in $(seq 60); do
  import -window root "$work/shot.png" 2>/dev/null || fail "screenshot failed"
  # Share of the document area that is dark: the README's block characters.
  ink=$(convert "$work/shot.png" -crop 724x668+300+100 +repage -colorspace gray \
    -threshold 50% -format '%[fx:1-mean]' info:)
  shown=$(awk -v s="$ink" 'BEGIN { print (s > 0.02) ? 1 : 0 }')
  [ "$shown" = 1 ] && break
  sleep 0.5
done
[ "$shown" = 1 ] || fail "the window never showed the document (dark share $ink)"

"$closer" "$win" || fail "could not ask the window to close"
status=""
for _ in $(seq 100); do
  if ! kill -0 "$pid" 2>/dev/null; then wait "$pid"; status=$?; pid=""; break; fi
  sleep 0.2
done
[ -n "$status" ] || fail "the viewer did not end after its window closed"
[ "$status" = 0 ] || fail "exit status $status after closing the window, expected 0"
[ "$(cat out.txt)" = "Pagelamp listening on http://127.0.0.1:8080" ] || fail "unexpected standard output"
grep -q "ブラウザ" err.txt && fail "the viewer fell back to the browser"
echo "PASS: window shown (dark share $ink) and closed with status 0"
