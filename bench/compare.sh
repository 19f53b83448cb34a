#!/usr/bin/env bash
# Whole-program comparison of curvelle with the peer tracer on generated inputs.
#
#   bench/compare.sh            # RUNS=5 by default; medians of wall time, peak memory
#                               # and CPU time (user + sys)
#
# On a loaded machine the wall times wander; the CPU times much less so.
# Binary mode is compared with the peer's black-and-white preset, -C with its
# colour (poster) preset. Colour quality: the clip-art document of each tool is
# rendered on white (rsvg-convert) and compared with the input (ImageMagick
# PSNR, higher is better). The peer is installed into bench/peer/node_modules
# for this script only. The in-process rows set curvelle's whole run against the
# peer's trace call alone (bench/peer/trace-time.mjs: no process start, file already
# read). Scaling rows run curvelle pinned to each processor in turn (taskset)
# against all of them; they mean something only on an idle machine.
# The dithered picture and the checkerboards run curvelle alone (the peer gives up).
# So do the colour photographs and the 256-colour palette image: the peer's
# colour trace call took 521 s on the 3000x2000 photograph. PEER_PHOTOS=1 runs
# it on the photographs all the same.
#
# The floor of the page: bench/tools/decode_only decodes it into 8-bit grey
# memory, the file already read, best of 10 in one process; the page's whole
# process (median) is set against it.
#
# ROWS picks rows by name (shell patterns, space-separated); all when unset:
#   ROWS="decode-only plasma-* palette-4096 upscale-ratio" RUNS=5 bench/compare.sh
# Names: page lineart-2000 lineart-4000 lineart-8000 flat-colour clipart (with
# its PSNR) batch-50 dither-2000 checker-1024 checker-2048 checker-4096
# plasma-1500 plasma-3000 palette-4096 inproc decode-only scale upscale-ratio
# upscale centerline.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
RUNS=${RUNS:-5}
work=${WORK:-$root/build/bench-compare}
tools=$root/bench/tools

# shellcheck source=tools/rows.sh
source "$tools/rows.sh"

./scripts/install-deps
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --target curvelle make_lineart decode_only >/dev/null
photo_peer=${PEER_PHOTOS:-0}
if wantAny page lineart-2000 lineart-4000 lineart-8000 flat-colour clipart batch-50 inproc ||
  { [ "$photo_peer" = 1 ] && wantAny plasma-1500 plasma-3000; }; then
  # npm ci refuses the lock file when the registry lacks the optional builds for
  # other platforms; install keeps to the lock file all the same.
  (cd bench/peer && npm install --no-audit --no-fund --loglevel=error >/dev/null)
fi

bench/make-inputs.sh "$work/inputs"
in=$work/inputs
curvelle=$root/build/bin/curvelle
peer=(node "$root/bench/peer/run-peer.mjs")

# shellcheck source=tools/measure.sh
source "$tools/measure.sh"

printf '%-16s %-8s %9s %9s %8s %11s %10s %7s %7s\n' case tool "wall(s)" "peak(MiB)" "cpu(s)" \
  "out(bytes)" segments ratio cpu-ratio
row() { # row <case> <tool> <time> <mem> <cpu> <out-dir> [<peer-time> <peer-cpu>]
  local stats ratio="-" cpuratio="-"
  stats=$(python3 "$tools/svgstats.py" "$6"/*.svg)
  if [ -n "${7:-}" ]; then
    ratio=$(python3 -c "print(f'{$3/$7:.2f}')")
    cpuratio=$(python3 -c "print(f'{$5/$8:.2f}')")
  fi
  printf '%-16s %-8s %9s %9s %8s %11s %10s %7s %7s\n' "$1" "$2" "$3" "$4" "$5" ${stats} "$ratio" \
    "$cpuratio"
}

compare() { # compare <case> <curvelle-flags> <peer-mode> <inputs...>
  local name=$1 flags=$2 mode=$3
  shift 3
  want "$name" || return 0
  local c p
  # shellcheck disable=SC2086
  c=$(measure "$work/out/$name/curvelle" "$curvelle" $flags "$@")
  # curvelle writes beside its inputs: move the documents into the output folder.
  for f in "$@"; do mv "${f%.*}.svg" "$work/out/$name/curvelle/" 2>/dev/null || true; done
  p=$(measure "$work/out/$name/peer" "${peer[@]}" "$mode" "$work/out/$name/peer" "$@")
  read -r pt pm pc <<<"$p"
  read -r ct cm cc <<<"$c"
  row "$name" curvelle "$ct" "$cm" "$cc" "$work/out/$name/curvelle" "$pt" "$pc"
  row "$name" peer "$pt" "$pm" "$pc" "$work/out/$name/peer"
}

compare page "" binary "$in/page.png"
for n in 2000 4000 8000; do
  compare "lineart-$n" "" binary "$in/lineart-$n.png"
done
compare flat-colour "-C" color "$in/flat.png"
compare clipart "-C" color "$in/clipart.png"
compare batch-50 "" binary "$in"/batch/*.png

# The peer gives up on these (too many paths) or takes minutes, so curvelle
# runs alone; the checkerboards show how the time grows with the side.
alone() { # alone <case> <curvelle-flags> <inputs...>
  local name=$1 flags=$2 c
  shift 2
  want "$name" || return 0
  # shellcheck disable=SC2086
  c=$(measure "$work/out/$name/curvelle" "$curvelle" $flags "$@")
  for f in "$@"; do mv "${f%.*}.svg" "$work/out/$name/curvelle/" 2>/dev/null || true; done
  read -r ct cm cc <<<"$c"
  row "$name" curvelle "$ct" "$cm" "$cc" "$work/out/$name/curvelle"
}
alone dither-2000 "" "$in/dither-2000.png"
for n in 1024 2048 4096; do
  alone "checker-$n" "" "$in/checker-$n.png"
done
for size in 1500 3000; do
  if [ "$photo_peer" = 1 ]; then
    compare "plasma-$size" "-C" color "$in/plasma-$size.png"
  else
    alone "plasma-$size" "-C" "$in/plasma-$size.png"
  fi
done
if [ "$photo_peer" != 1 ] && wantAny plasma-1500 plasma-3000; then
  echo "(peer not run on the photographs: PEER_PHOTOS=1 runs it; its colour trace call took 521 s"
  echo " on the 3000x2000 one)"
fi
alone palette-4096 "-C" "$in/palette-4096.png"

if want clipart; then
  echo
  echo "Colour quality on clip art (PSNR of the rendered document against the input, dB):"
  psnr() { # psnr <svg> <input>
    rsvg-convert -b white -o "$1.png" "$1"
    # ImageMagick's compare (not the function above) exits 1 when the pictures differ; the
    # figure is on standard error.
    command compare -metric PSNR "$2" "$1.png" null: 2>&1 || true
  }
  for tool in curvelle peer; do
    printf '%-16s %-8s %s\n' clipart "$tool" "$(psnr "$work/out/clipart/$tool/clipart.svg" "$in/clipart.png")"
  done
fi

if want inproc; then
  echo
  echo "curvelle's whole process against the peer's in-process trace call (median wall seconds):"
  for name in page lineart-4000; do
    c=$(measure "$work/out/inproc" "$curvelle" "$in/$name.png")
    read -r ct _ _ <<<"$c"
    pt=$(cd bench/peer && node trace-time.mjs binary "$RUNS" "$in/$name.png")
    printf '%-16s curvelle %7ss  peer call %7ss  ratio %s\n' "$name" "$ct" "$pt" \
      "$(python3 -c "print(f'{$ct/$pt:.2f}')")"
  done
  rm -f "$in/page.svg" "$in/lineart-4000.svg"
fi

if want decode-only; then
  echo
  echo "The page against the decoder's floor (decode-only: best of 10 in one process; page: median"
  echo "wall of the whole process on all processors):"
  floor=$(build/bin/decode_only "$in/page.png" 10)
  c=$(measure "$work/out/floor" "$curvelle" "$in/page.png")
  read -r ct _ _ <<<"$c"
  printf '%-16s %7ss\n' decode-only "$floor"
  printf '%-16s %7ss  ratio %s\n' page-vs-floor "$ct" \
    "$(python3 -c "print(f'{$ct/$floor:.2f}')")"
  rm -f "$in/page.svg"
fi

if want scale; then
  echo
  echo "Scaling of curvelle (one core pinned vs all cores):"
  # A virtual machine's processors need not be equally fast (on ours one ran half
  # again as slow as the other for a while): "one core" is the mean of the runs
  # pinned to each processor, shown after it.
  scale() { # scale <case> <inputs...>
    local name=$1
    shift
    local cpus one all t1 c1 times=() cpu
    cpus=$(nproc)
    for cpu in $(seq 0 $((cpus - 1))); do
      one=$(measure "$work/out/scale" taskset -c "$cpu" "$curvelle" "$@")
      read -r t1 _ _ <<<"$one"
      times+=("$t1")
    done
    all=$(measure "$work/out/scale" "$curvelle" "$@")
    read -r t2 _ c2 <<<"$all"
    t1=$(python3 -c "import sys; v=[float(x) for x in sys.argv[1:]]; print(f'{sum(v)/len(v):.3f}')" "${times[@]}")
    printf '%-16s one core %7ss (%s)  all cores %7ss  speed-up %s  (cpu %ss)\n' "$name" "$t1" \
      "${times[*]}" "$t2" "$(python3 -c "print(f'{$t1/$t2:.2f}')")" "$c2"
  }
  scale batch-50 "$in"/batch/*.png
  scale lineart-8000 "$in/lineart-8000.png"
  scale page "$in/page.png"
  scale lineart-4000 "$in/lineart-4000.png"
  scale dither-2000 "$in/dither-2000.png"
  scale checker-2048 "$in/checker-2048.png"
fi
for f in "$in"/batch/*.png "$in"/lineart-*.png "$in"/page.png "$in"/flat.png "$in"/clipart.png \
  "$in"/dither-*.png "$in"/checker-*.png "$in"/plasma-*.png "$in"/palette-*.png; do
  rm -f "${f%.*}.svg"
done

# -u 4 against -u 1 on the anti-aliased page alone (the wall-vs-1 column), then
# the whole upscaling table.
if want upscale-ratio; then
    echo
    WORK=$work RUNS=$RUNS FACTORS="1 4" SETS="" bench/upscale.sh
fi
if want upscale; then
    echo
    WORK=$work RUNS=$RUNS bench/upscale.sh
fi
if want centerline; then
  echo
  WORK=$work RUNS=$RUNS bench/centerline.sh
fi
