#!/usr/bin/env bash
# Installs what the tracer needs, builds curvelle alone, and traces the bundled sample.
# (./test.sh installs and builds everything else.)
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps tracer
# Only the tracer; ./test.sh switches the other parts back on in the same folder.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCURVELLE_GUI=OFF -DCURVELLE_TESTS=OFF -DCURVELLE_BENCH=OFF
cmake --build build -j "$(nproc)" --target curvelle

mkdir -p out
build/bin/curvelle -o out/sample.svg samples/sample.png
echo "Traced samples/sample.png into $(pwd)/out/sample.svg"
