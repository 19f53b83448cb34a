#!/usr/bin/env bash
# Two builds of curvelle against each other, for changes that must not change
# what a run gives:
#
#   bench/compare-builds.sh OLD NEW documents [INPUT...]
#       every input under each option set (OPTION_SETS="-n|-C" names others):
#       the same bytes out, the same messages and exit status;
#   bench/compare-builds.sh OLD NEW limits [INPUT...]
#       every input under CURVELLE_MEMORY_LIMIT from 2 to 48 MiB: the same
#       runs trace and the same are refused (the size a refusal names is not
#       compared: tracing charges paths as it finds them on several threads,
#       so it varies from run to run, as a limit just at a run's need may);
#   bench/compare-builds.sh OLD NEW damaged INPUT.png
#       the file cut short at many lengths and with single bytes flipped: the
#       same messages and exit status.
#
# OLD and NEW are curvelle binaries. Inputs default to the bench inputs
# (WORK/inputs, made by bench/make-inputs.sh). Prints each difference and ends
# non-zero when there is one.
set -euo pipefail
old=$1 new=$2 what=$3
shift 3
work=${WORK:-$(cd "$(dirname "$0")/.." && pwd)/build/bench-compare}
if [ $# -eq 0 ]; then
  set -- "$work"/inputs/*.png "$work"/inputs/aa/page.png "$work"/inputs/batch/*.png
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
differences=0

# run <binary> <tag> <args...>: output, messages and status under $scratch/<tag>.*
run() {
  local bin=$1 tag=$2
  shift 2
  local status=0
  # One output name for both, as messages may name it.
  "$bin" "$@" -o "$scratch/doc" >"$scratch/$tag.log" 2>&1 || status=$?
  echo "$status" >"$scratch/$tag.status"
  if [ -e "$scratch/doc" ]; then mv "$scratch/doc" "$scratch/$tag.out"; else : >"$scratch/$tag.out"; fi
}

# same <label> <args...>: both builds, compared; messages too unless
# messages=0.
messages=1
same() {
  local label=$1
  shift
  run "$old" old "$@"
  run "$new" new "$@"
  if ! cmp -s "$scratch/old.out" "$scratch/new.out" ||
    ! cmp -s "$scratch/old.status" "$scratch/new.status" ||
    { [ "$messages" = 1 ] && ! diff -q <(sed "s|$old|BIN|g" "$scratch/old.log") <(sed "s|$new|BIN|g" "$scratch/new.log") \
      >/dev/null; }; then
    echo "differs: $label"
    differences=$((differences + 1))
  fi
  rm -f "$scratch"/old.out "$scratch"/new.out
}

case $what in
documents)
  IFS='|' read -r -a option_sets <<<"${OPTION_SETS:-|-t 0|-z 0|-n|-a 0|-k 0.3|-C|-f pdf|-f dxf|-u 2|-u 4|-c}"
  for input in "$@"; do
    for options in "${option_sets[@]}"; do
      # shellcheck disable=SC2086
      same "$input $options" $options "$input"
    done
  done
  ;;
limits)
  messages=0
  for input in "$@"; do
    for mib in 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 18 20 22 24 26 28 32 36 40 44 48; do
      CURVELLE_MEMORY_LIMIT=${mib}M same "$input under ${mib} MiB" "$input"
    done
  done
  ;;
damaged)
  input=$1
  size=$(stat -c %s "$input")
  for ((cut = 8; cut < size; cut += size / 97 + 1)); do
    head -c "$cut" "$input" >"$scratch/damaged.png"
    same "cut at $cut" "$scratch/damaged.png"
  done
  for ((at = 8; at < size; at += size / 61 + 1)); do
    cp "$input" "$scratch/damaged.png"
    printf '\x5a' | dd of="$scratch/damaged.png" bs=1 seek="$at" conv=notrunc status=none
    same "byte $at changed" "$scratch/damaged.png"
  done
  ;;
*)
  echo "usage: $0 OLD NEW documents|limits|damaged [INPUT...]" >&2
  exit 2
  ;;
esac
echo "$differences difference(s)"
[ "$differences" -eq 0 ]
