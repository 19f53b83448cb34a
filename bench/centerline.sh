#!/usr/bin/env bash
# -c/--centerline against the default (outline) mode on the generated line
# art of 4000 x 4000 pixels: medians of wall time, peak memory and CPU time,
# the document's size, and the ratio of centre-line to outline time (the
# goal is at most 2).
#
#   bench/centerline.sh         # RUNS=5 by default; also run by bench/compare.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
RUNS=${RUNS:-5}
work=${WORK:-$root/build/bench-compare}
tools=$root/bench/tools
# shellcheck source=tools/measure.sh
source "$tools/measure.sh"

if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --target curvelle make_lineart >/dev/null
curvelle=$root/build/bin/curvelle
art=$work/inputs/lineart-4000.png
mkdir -p "$work/inputs"
[ -f "$art" ] || build/bin/make_lineart 4000 "$art"

echo "Centre lines (-c) against outlines on lineart-4000:"
printf '%-16s %-10s %9s %9s %8s %11s %7s %7s\n' case mode "wall(s)" "peak(MiB)" "cpu(s)" \
  "out(bytes)" ratio cpu-ratio
read -r ot om oc <<<"$(measure "$work/out/centerline" "$curvelle" -o "$work/outline.svg" "$art")"
read -r ct cm cc <<<"$(measure "$work/out/centerline" "$curvelle" -c -o "$work/centerline.svg" "$art")"
printf '%-16s %-10s %9s %9s %8s %11s %7s %7s\n' lineart-4000 outline "$ot" "$om" "$oc" \
  "$(stat -c %s "$work/outline.svg")" - -
printf '%-16s %-10s %9s %9s %8s %11s %7s %7s\n' lineart-4000 centerline "$ct" "$cm" "$cc" \
  "$(stat -c %s "$work/centerline.svg")" "$(python3 -c "print(f'{$ct/$ot:.2f}')")" \
  "$(python3 -c "print(f'{$cc/$oc:.2f}')")"
rm -f "$work/outline.svg" "$work/centerline.svg"
