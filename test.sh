#!/usr/bin/env bash
# Installs what is missing, builds the Release and the sanitizer configurations,
# and runs every test in both (plus bounded fuzzing runs). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps all

if [ -f pagelamp/tests/e2e/package-lock.json ]; then
  (cd pagelamp/tests/e2e && npm ci --no-audit --no-fund --loglevel=error)
fi

jobs=$(nproc)

configure_and_build() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DCURVELLE_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

# Every part on: ./run.sh may have configured build/ for the tracer alone.
configure_and_build build -DCMAKE_BUILD_TYPE=Release -DCURVELLE_GUI=ON -DCURVELLE_TESTS=ON \
  -DCURVELLE_BENCH=ON -DCURVELLE_PYTHON=ON
configure_and_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCURVELLE_SANITIZE=ON \
  -DCURVELLE_BENCH=OFF

status=0
if [ -x scripts/run-fuzz ]; then
  echo "== Fuzzing"
  scripts/run-fuzz || status=1
fi

# Runs one configuration's tests; adds its counts to the totals.
passed=0
failed=0
skipped=0
failures=""
run_tests() {
  local log
  log=$(mktemp)
  ctest --test-dir "$1" --output-on-failure -j "$jobs" "${@:2}" 2>&1 | tee "$log" || status=1
  local summary not_run
  summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  not_run=$(grep -cE '^[[:space:]]+[0-9]+ - .* \(Skipped\)$' "$log" || true)
  # The names of failed tests, repeated at the very end where a truncated log still shows them.
  local names
  names=$(sed -n '/^The following tests FAILED:/,/^Errors while running CTest/p' "$log" |
    grep -E '^[[:space:]]+[0-9]+ - ' | sed "s|^[[:space:]]*|  $1: |" || true)
  if [ -n "$names" ]; then failures+="$names"$'\n'; fi
  rm -f "$log"
  if [ -z "$summary" ]; then
    status=1
    return
  fi
  local bad total
  bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$summary")
  total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$summary")
  failed=$((failed + bad))
  skipped=$((skipped + not_run))
  passed=$((passed + total - bad - not_run))
}

echo "== Release tests"
run_tests build
echo "== Sanitizer tests"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
run_tests build-asan

echo "== Windows build and tests (under Wine)"
if scripts/build-windows -DCURVELLE_LINUX_BIN="$PWD/build/bin/curvelle"; then
  run_tests build-windows
else
  status=1
fi

if [ -n "$failures" ]; then
  echo "failed tests:"
  printf '%s' "$failures"
fi
echo "tests: $passed passed, $failed failed, $skipped skipped"
exit $status
