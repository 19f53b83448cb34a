#!/usr/bin/env bash
# Installs what is missing, builds the Release and the sanitizer configurations,
# and runs every test in both (plus bounded fuzzing runs). Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps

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

configure_and_build build -DCMAKE_BUILD_TYPE=Release
configure_and_build build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCURVELLE_SANITIZE=ON \
  -DCURVELLE_BENCH=OFF

status=0
echo "== Release tests"
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
echo "== Sanitizer tests"
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1} \
UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1

if [ -x scripts/run-fuzz ]; then
  echo "== Fuzzing"
  scripts/run-fuzz || status=1
fi

exit $status
