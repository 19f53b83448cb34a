#!/bin/sh
# Builds the documented example against an installed library, once through
# its CMake package and once through pkg-config, and checks that both write
# the very document curvelle writes for the same bitmap.
#   consumer_test.sh BUILD SCRATCH CXX CURVELLE
set -eu

build=$1
scratch=$2
cxx=$3
curvelle=$4
source=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" --component dev >"$scratch/install.log" 2>&1 ||
  fail "install: $(cat "$scratch/install.log")"

# One bitmap in the two forms: PBM for the example, BMP for curvelle.
convert "$source/samples/sample.png" -threshold 50% -type bilevel "$scratch/sample.pbm"
convert "$scratch/sample.pbm" -type bilevel "$scratch/sample.bmp"
"$curvelle" -o "$scratch/curvelle.svg" "$scratch/sample.bmp" || fail "curvelle failed"

cmake -S "$source/docs/example" -B "$scratch/cmake" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix" >"$scratch/cmake.log" 2>&1 &&
  cmake --build "$scratch/cmake" >>"$scratch/cmake.log" 2>&1 ||
  fail "the CMake consumer does not build: $(cat "$scratch/cmake.log")"
"$scratch/cmake/example" "$scratch/sample.pbm" >"$scratch/cmake.svg" || fail "example (CMake) failed"
cmp "$scratch/cmake.svg" "$scratch/curvelle.svg" || fail "example (CMake) differs from curvelle"

flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs tracelib) ||
  fail "pkg-config does not know tracelib"
# shellcheck disable=SC2086 # the flags are words
"$cxx" -std=c++20 "$source/docs/example/example.cpp" $flags -o "$scratch/example-pc" ||
  fail "the pkg-config consumer does not build"
"$scratch/example-pc" "$scratch/sample.pbm" >"$scratch/pc.svg" || fail "example (pkg-config) failed"
cmp "$scratch/pc.svg" "$scratch/curvelle.svg" || fail "example (pkg-config) differs from curvelle"

# The formats library's package and pkg-config entry resolve too.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exists --print-errors tracelib-formats ||
  fail "pkg-config does not know tracelib-formats"
rm -rf "$scratch"
echo "the example builds against the installed library and matches curvelle"
