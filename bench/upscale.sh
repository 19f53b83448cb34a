#!/usr/bin/env bash
# -u/--upscale on anti-aliased inputs whose true outlines are known (drawn from
# the fonts' glyph outlines by bench/tools/aa_outline.py):
#   serif-62   62 glyphs of DejaVu Serif at a 64 px em, 8-bit grey, one curvelle run for all
#   sans-62    the same in DejaVu Sans
#   aa-page    a 300-dpi A4 page of 12-point DejaVu Serif text (2480x3508)
# For N = 1, 2, 4: medians of wall time, peak memory and CPU time, and the
# outline error: the area painted differently from the true outline, as a
# fraction of the true area, both drawn by rsvg-convert at 8x (the traced
# document's half-pixel stroke left out). The page's error is taken over four
# 256x256 tiles.
#
#   bench/upscale.sh            # RUNS=5 by default; also run by bench/compare.sh
#   FACTORS="1 4" SETS="" bench/upscale.sh   # the page alone at N = 1 and 4
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
RUNS=${RUNS:-5}
work=${WORK:-$root/build/bench-compare}
tools=$root/bench/tools
# shellcheck source=tools/measure.sh
source "$tools/measure.sh"

./scripts/install-deps
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build build --target curvelle >/dev/null
curvelle=$root/build/bin/curvelle
outline=(/usr/bin/python3 "$tools/aa_outline.py")  # Debian's python3 has fontTools

aa=$work/inputs/aa
mkdir -p "$aa"
serif=$(fc-match -f '%{file}' 'DejaVu Serif')
for set in ${SETS-serif sans}; do  # DejaVu Serif, DejaVu Sans
  mkdir -p "$aa/$set"
  [ -f "$aa/$set/g-61.png" ] ||
    "${outline[@]}" glyphs "$(fc-match -f '%{file}' "DejaVu ${set^}")" "$aa/$set"
done
[ -f "$aa/page.png" ] || "${outline[@]}" page "$serif" "$aa/page-true.svg" "$aa/page.png"
tiles=(300,260,256,256 1100,1500,256,256 1800,2600,256,256 500,3000,256,256)
out=$work/out/upscale

printf '%-10s %2s %8s %9s %7s %9s %8s %11s %10s\n' case N "wall(s)" "peak(MiB)" "cpu(s)" \
  wall-vs-1 cpu-vs-1 "error-mean" "error-max"
# row <case> <N> <measure-output> <measure-output of N=1> <errors, one per line>
row() {
  python3 - "$@" <<'EOF'
import sys
name, n, this, first, errors = sys.argv[1:]
t, m, c = this.split()
t1, _, c1 = first.split()
e = [float(v) for v in errors.split()]
print(f"{name:<10} {n:>2} {t:>8} {m:>9} {c:>7} {float(t) / float(t1):>9.2f} "
      f"{float(c) / float(c1):>8.2f} {100 * sum(e) / len(e):>10.2f}% {100 * max(e):>9.2f}%")
EOF
}

declare -A first
for n in ${FACTORS:-1 2 4}; do
  for set in ${SETS-serif sans}; do
    g=$(measure "$out/$set-$n" "$curvelle" -u "$n" "$aa/$set"/g-*.png)
    mv "$aa/$set"/g-??.svg "$out/$set-$n/"
    errors=$(for f in "$aa/$set"/g-*-true.svg; do
      echo "$f $out/$set-$n/$(basename "$f" -true.svg).svg"
    done | "${outline[@]}" errors)
    first[$set]=${first[$set]:-$g}
    row "$set-62" "$n" "$g" "${first[$set]}" "$errors"
  done

  p=$(measure "$out/page-$n" "$curvelle" -u "$n" -o "$out/page-$n/page.svg" "$aa/page.png")
  errors=$("${outline[@]}" error "$aa/page-true.svg" "$out/page-$n/page.svg" "${tiles[@]}")
  first[page]=${first[page]:-$p}
  row aa-page "$n" "$p" "${first[page]}" "$errors"
done
