#!/usr/bin/env bash
# Installs what the tracer needs, builds curvelle alone, and traces the bundled sample.
# (./test.sh installs and builds everything else.)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps tracer
# A folder of its own: the full build in build/ keeps its options.
cmake -S . -B build-tracer -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCURVELLE_GUI=OFF -DCURVELLE_TESTS=OFF -DCURVELLE_BENCH=OFF
cmake --build build-tracer -j "$(nproc)" --target curvelle

mkdir -p out
build-tracer/bin/curvelle -o out/sample.svg samples/sample.png
echo "Traced samples/sample.png into $(pwd)/out/sample.svg"
