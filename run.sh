#!/usr/bin/env bash
# Installs what is missing, builds, and traces the bundled sample with curvelle.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target curvelle

mkdir -p out
build/bin/curvelle -o out/sample.svg samples/sample.png
echo "Traced samples/sample.png into $(pwd)/out/sample.svg"
