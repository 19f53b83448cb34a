#!/usr/bin/env bash
# How close curvelle's memory estimates come to what a run really takes.
#
#   bench/memory-ratios.sh              # every bench input, in each mode
#   ROWS="checker-* plasma-1500" MODES="bw -C" bench/memory-ratios.sh
#
# For each input and mode (bw: black and white, -C: colour layers, -u2:
# upscaled twice) it prints
#   peak      the peak resident memory of a run without a limit (GNU time);
#   estimate  the smallest CURVELLE_MEMORY_LIMIT under which the run still
#             traces, found by bisection to within 1/64: what the run's
#             reservations hold at their highest;
#   est/peak  the ratio of the two (2.00 = the estimate is twice the peak);
#   est/work  the same against the peak less the program's own fixed needs
#             (the peak of a run on a 1x1 image), which small inputs hide;
#   peak@est  the peak of the run under that smallest limit: the limit is
#             kept when it stays within the estimate and those fixed needs.
# Runs after bench/make-inputs.sh (called here when the inputs are missing).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=${WORK:-$root/build/bench-compare}
in=$work/inputs
MODES=${MODES:-"bw -C -u2"}

if [ ! -x build/bin/curvelle ] || [ ! -x build/bin/make_lineart ]; then
  if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCURVELLE_BENCH=ON
  fi
  cmake --build build --target curvelle make_lineart >/dev/null
fi
bench/make-inputs.sh "$in"
curvelle=$root/build/bin/curvelle
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# shellcheck source=tools/rows.sh
source "$root/bench/tools/rows.sh"

# flags <mode>: curvelle's options for a mode.
flags() {
  case $1 in
    bw) ;;
    -u2) echo "-u 2" ;;
    *) echo "$1" ;;
  esac
}

# peakKiB <input> <limit-or-empty> <flags...>: the run's peak RSS in KiB, or
# "refused" when it does not trace.
peakKiB() {
  local input=$1 limit=$2
  shift 2
  rm -f "$scratch/out.svg"
  local env=(env -u CURVELLE_MEMORY_LIMIT)
  [ -n "$limit" ] && env=(env "CURVELLE_MEMORY_LIMIT=${limit}K")
  if "${env[@]}" /usr/bin/time -f %M -o "$scratch/time" \
    "$curvelle" "$@" -o "$scratch/out.svg" "$input" >/dev/null 2>"$scratch/err"; then
    cat "$scratch/time"
  else
    grep -q "out of memory" "$scratch/err" || {
      echo "curvelle failed on $input: $(cat "$scratch/err")" >&2
      exit 1
    }
    echo refused
  fi
}

# smallestLimitKiB <input> <peak-KiB> <flags...>: the smallest limit that
# traces, and the peak of the run under it.
smallestLimitKiB() {
  local input=$1 peak=$2
  shift 2
  local low=0 high=$((peak * 4)) at mid run
  at=$(peakKiB "$input" "$high" "$@")
  while [ "$at" = refused ]; do
    low=$high
    high=$((high * 4))
    at=$(peakKiB "$input" "$high" "$@")
  done
  # low refuses, high traces.
  while [ $((high - low)) -gt $((high / 64 + 1)) ]; do
    mid=$(((low + high) / 2))
    run=$(peakKiB "$input" "$mid" "$@")
    if [ "$run" = refused ]; then
      low=$mid
    else
      high=$mid
      at=$run
    fi
  done
  echo "$high $at"
}

python3 -c "
import zlib, struct
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0)) \
    + chunk(b'IDAT', zlib.compress(b'\x00\x00')) + chunk(b'IEND', b'')
open('$scratch/tiny.png', 'wb').write(png)
"
base=$(peakKiB "$scratch/tiny.png" "")
printf 'fixed needs (1x1 image): %d KiB\n' "$base"
printf '%-14s %-4s %10s %13s %9s %9s %15s\n' input mode "peak(MiB)" "estimate(MiB)" est/peak est/work \
  "peak@est(MiB)"
for name in page lineart-2000 lineart-4000 lineart-8000 flat clipart batch/01 dither-2000 \
  checker-1024 checker-2048 checker-4096 plasma-1500 plasma-3000 palette-4096; do
  want "$name" || continue
  for mode in $MODES; do
    # shellcheck disable=SC2046
    peak=$(peakKiB "$in/$name.png" "" $(flags "$mode"))
    # shellcheck disable=SC2046
    read -r estimate limited < <(smallestLimitKiB "$in/$name.png" "$peak" $(flags "$mode"))
    python3 -c "
peak, est, base, limited = $peak, $estimate, $base, $limited
work = max(peak - base, 1)
print('%-14s %-4s %10.1f %13.1f %9.2f %9.2f %15.1f' % ('$name', '$mode', peak / 1024, est / 1024,
      est / peak, est / work, limited / 1024))"
  done
done
