# measure <out-dir> <command...>: RUNS runs, each into a fresh <out-dir>; prints
# "median-wall-s median-MiB median-cpu-s". Sourced by the bench scripts.
# Wall time comes from the clock in nanoseconds around the run (GNU time
# reports it in hundredths, too coarse for runs of a tenth of a second);
# peak memory and CPU time from GNU time.
measure() {
  local out=$1
  shift
  local log start end
  log=$(mktemp)
  for _ in $(seq "$RUNS"); do
    rm -rf "$out"
    mkdir -p "$out"
    start=$(date +%s%N)
    /usr/bin/time -f "%M %U %S" -o "$log.one" "$@" >/dev/null
    end=$(date +%s%N)
    printf '%s.%09d %s\n' $(((end - start) / 1000000000)) $(((end - start) % 1000000000)) \
      "$(cat "$log.one")" >>"$log"
  done
  python3 "$tools/median.py" <"$log"
  rm -f "$log" "$log.one"
}
