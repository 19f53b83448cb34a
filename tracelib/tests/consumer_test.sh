#!/bin/sh
# Builds the documented example against an installed library, once through
# its CMake package and once through pkg-config, and checks that both write
# the very document curvelle writes for the same bitmap.
#   consumer_test.sh BUILD SCRATCH CXX CURVELLE [shared]
# With "shared", the libraries are first built shared from the sources into
# SCRATCH (BUILD is not used) and their exported symbols are checked to be
# the public interface only.
set -eu

build=$1
scratch=$2
cxx=$3
curvelle=$4
mode=${5:-static}
source=$(cd "$(dirname "$0")/../.." && pwd)

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$scratch"
mkdir -p "$scratch"
prefix=$scratch/prefix

if [ "$mode" = shared ]; then
  build=$scratch/library
  # The libraries alone (and the changelog the dev component installs): the
  # programs, tests and windows are not needed here.
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=ON -DCURVELLE_TESTS=OFF -DCURVELLE_BENCH=OFF -DCURVELLE_GUI=OFF \
    >"$scratch/library.log" 2>&1 &&
    cmake --build "$build" -j2 --target tracelib_base tracelib tracelib_formats debian_changelog \
      >>"$scratch/library.log" 2>&1 ||
    fail "the shared libraries do not build: $(cat "$scratch/library.log")"
fi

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
LD_LIBRARY_PATH="$prefix/lib" "$scratch/example-pc" "$scratch/sample.pbm" >"$scratch/pc.svg" ||
  fail "example (pkg-config) failed"
cmp "$scratch/pc.svg" "$scratch/curvelle.svg" || fail "example (pkg-config) differs from curvelle"

# The formats library's package and pkg-config entry resolve too.
PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --exists --print-errors tracelib-formats ||
  fail "pkg-config does not know tracelib-formats"

if [ "$mode" = shared ]; then
  version=$(sed -n 's/^#define TRACELIB_VERSION_STRING "\(.*\)"$/\1/p' "$prefix/include/tracelib/version.h")
  for lib in tracelib_base tracelib tracelib_formats; do
    file=$prefix/lib/lib$lib.so
    [ -f "$file.$version" ] || fail "$file.$version is not installed"
    readelf -d "$file" | grep -qF "[lib$lib.so.${version%%.*}]" || fail "$file has no SONAME"
    sh "$source/tracelib/tests/check_exports.sh" "$file" "$prefix/include/tracelib" \
      "$source/tracelib/src" ||
      fail "$file exports more than its public interface"
  done
  for example in "$scratch/cmake/example" "$scratch/example-pc"; do
    readelf -d "$example" | grep -qF "[libtracelib.so.${version%%.*}]" ||
      fail "$example does not load the shared library"
  done
fi
rm -rf "$scratch"
echo "the example builds against the installed $mode library and matches curvelle"
