#!/usr/bin/env bash
# Whole-program comparison of curvelle with the peer tracer on generated inputs.
#
#   bench/compare.sh            # RUNS=5 by default; medians of wall time and peak memory
#
# Binary mode is compared with the peer's black-and-white preset, -C with its
# colour (poster) preset. The peer is installed into bench/peer/node_modules
# for this script only. Scaling rows run curvelle pinned to one core
# (taskset -c 0) against both cores.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
RUNS=${RUNS:-5}
work=${WORK:-$root/build/bench-compare}
tools=$root/bench/tools

./scripts/install-deps
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --target curvelle make_lineart >/dev/null
(cd bench/peer && npm ci --no-audit --no-fund --loglevel=error >/dev/null)

bench/make-inputs.sh "$work/inputs"
in=$work/inputs
curvelle=$root/build/bin/curvelle
peer=(node "$root/bench/peer/run-peer.mjs")

# measure <out-dir> <command...>: RUNS runs; prints "median-seconds median-MiB".
measure() {
  local out=$1
  shift
  local log
  log=$(mktemp)
  for _ in $(seq "$RUNS"); do
    rm -rf "$out"
    mkdir -p "$out"
    /usr/bin/time -f "%e %M" -o "$log.one" "$@" >/dev/null
    cat "$log.one" >>"$log"
  done
  python3 "$tools/median.py" <"$log"
  rm -f "$log" "$log.one"
}

printf '%-16s %-8s %9s %9s %11s %10s %7s\n' case tool "wall(s)" "peak(MiB)" "out(bytes)" segments ratio
row() { # row <case> <tool> <time> <mem> <out-dir> [<peer-time>]
  local stats ratio="-"
  stats=$(python3 "$tools/svgstats.py" "$5"/*.svg)
  if [ -n "${6:-}" ]; then ratio=$(python3 -c "print(f'{$3/$6:.2f}')"); fi
  printf '%-16s %-8s %9s %9s %11s %10s %7s\n' "$1" "$2" "$3" "$4" ${stats} "$ratio"
}

compare() { # compare <case> <curvelle-flags> <peer-mode> <inputs...>
  local name=$1 flags=$2 mode=$3
  shift 3
  local c p
  # shellcheck disable=SC2086
  c=$(measure "$work/out/$name/curvelle" "$curvelle" $flags "$@")
  # curvelle writes beside its inputs: move the documents into the output folder.
  for f in "$@"; do mv "${f%.*}.svg" "$work/out/$name/curvelle/" 2>/dev/null || true; done
  p=$(measure "$work/out/$name/peer" "${peer[@]}" "$mode" "$work/out/$name/peer" "$@")
  read -r pt pm <<<"$p"
  read -r ct cm <<<"$c"
  row "$name" curvelle "$ct" "$cm" "$work/out/$name/curvelle" "$pt"
  row "$name" peer "$pt" "$pm" "$work/out/$name/peer"
}

compare page "" binary "$in/page.png"
for n in 2000 4000 8000; do
  compare "lineart-$n" "" binary "$in/lineart-$n.png"
done
compare flat-colour "-C" color "$in/flat.png"
compare batch-50 "" binary "$in"/batch/*.png

echo
echo "Scaling of curvelle (one core pinned vs both cores):"
scale() { # scale <case> <inputs...>
  local name=$1
  shift
  local one two
  one=$(measure "$work/out/scale" taskset -c 0 "$curvelle" "$@")
  two=$(measure "$work/out/scale" "$curvelle" "$@")
  read -r t1 _ <<<"$one"
  read -r t2 _ <<<"$two"
  printf '%-16s one core %7ss  two cores %7ss  speed-up %s\n' "$name" "$t1" "$t2" \
    "$(python3 -c "print(f'{$t1/$t2:.2f}')")"
}
scale batch-50 "$in"/batch/*.png
scale lineart-8000 "$in/lineart-8000.png"
for f in "$in"/batch/*.png "$in"/lineart-*.png "$in"/page.png "$in"/flat.png; do rm -f "${f%.*}.svg"; done
