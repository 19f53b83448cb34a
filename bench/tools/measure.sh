# measure <out-dir> <command...>: RUNS runs, each into a fresh <out-dir>; prints
# "median-wall-s median-MiB median-cpu-s". Sourced by the bench scripts.
measure() {
  local out=$1
  shift
  local log
  log=$(mktemp)
  for _ in $(seq "$RUNS"); do
    rm -rf "$out"
    mkdir -p "$out"
    /usr/bin/time -f "%e %M %U %S" -o "$log.one" "$@" >/dev/null
    cat "$log.one" >>"$log"
  done
  python3 "$tools/median.py" <"$log"
  rm -f "$log" "$log.one"
}
