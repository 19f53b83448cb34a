#!/bin/sh
# Install tests.
#   install_test.sh tree BUILD PREFIX  installs BUILD into the scratch PREFIX and
#                                      checks the installed tree
#   install_test.sh deb BUILD SCRATCH  builds the Debian packages (curvelle and
#                                      curvelle-dev) and checks them
set -eu

mode=$1
build=$2
dest=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$dest"
mkdir -p "$dest"

if [ "$mode" = deb ]; then
  command -v dpkg-shlibdeps >/dev/null || fail "dpkg-shlibdeps (dpkg-dev) is missing"
  (cd "$dest" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$dest" >cpack.log 2>&1) ||
    fail "cpack: $(cat "$dest/cpack.log")"
  deb=$(ls "$dest"/curvelle_*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  # The libraries the programs link, as the system's packages name them.
  for lib in libspng0 libtbb12 libgtk-3-0 libwebkit2gtk-4.1-0 libcmark-gfm; do
    case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
  done
  contents=$(dpkg-deb -c "$deb")
  for f in ./usr/bin/curvelle ./usr/bin/dropdeck ./usr/bin/pagelamp \
           ./usr/share/man/man1/curvelle.1.gz ./usr/share/applications/dropdeck.desktop \
           ./usr/share/doc/curvelle/copyright; do
    echo "$contents" | grep -q " $f\$" || fail "package lacks $f"
  done
  # The library for programmers, in a package of its own.
  dev=$(ls "$dest"/curvelle-dev_*.deb) || fail "no curvelle-dev package"
  contents=$(dpkg-deb -c "$dev")
  for f in ./usr/include/tracelib/trace.h ./usr/include/tracelib/error.h \
           ./usr/include/tracelib/version.h ./usr/include/tracelib/formats.h \
           ./usr/include/tracelib/export.h ./usr/include/tracelib/base_export.h \
           ./usr/include/tracelib/formats_export.h \
           ./usr/lib/libtracelib.a ./usr/lib/libtracelib_base.a ./usr/lib/libtracelib_formats.a \
           ./usr/lib/cmake/tracelib/tracelibConfig.cmake \
           ./usr/lib/cmake/tracelib/tracelibConfigVersion.cmake \
           ./usr/lib/pkgconfig/tracelib.pc ./usr/share/doc/curvelle-dev/copyright; do
    echo "$contents" | grep -q " $f\$" || fail "curvelle-dev lacks $f"
  done
  ! echo "$contents" | grep -q ' ./usr/bin/' || fail "curvelle-dev holds programs"
  if command -v lintian >/dev/null; then
    for package in "$deb" "$dev"; do
      lintian --fail-on error --allow-root "$package" >"$dest/lintian.log" 2>&1 ||
        fail "lintian: $(grep -E '^E: ' "$dest/lintian.log" || cat "$dest/lintian.log")"
    done
  fi
  echo "packages: $deb $dev"
  echo "Depends: $depends"
  exit 0
fi

[ "$mode" = tree ] || fail "unknown mode $mode"
cmake --install "$build" --prefix "$dest" > "$dest.log" 2>&1 || fail "install: $(cat "$dest.log")"
rm -f "$dest.log"

for p in curvelle dropdeck pagelamp; do
  [ -x "$dest/bin/$p" ] || fail "bin/$p is not installed"
  [ -s "$dest/share/man/man1/$p.1.gz" ] || fail "no manual page for $p"
  gzip -t "$dest/share/man/man1/$p.1.gz" || fail "$p.1.gz is not gzip"
  # The page formats without warnings.
  warnings=$(zcat "$dest/share/man/man1/$p.1.gz" | LC_ALL=C groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$p.1: $warnings"
done
for app in dropdeck pagelamp; do
  desktop="$dest/share/applications/$app.desktop"
  [ -f "$desktop" ] || fail "no desktop entry for $app"
  desktop-file-validate "$desktop" || fail "$app.desktop does not validate"
  ! grep -q '^Path=' "$desktop" || fail "$app.desktop sets Path="
  [ -s "$dest/share/icons/hicolor/256x256/apps/$app.png" ] || fail "no icon for $app"
done
cmp "$dest/share/doc/curvelle/LICENSE" "$(dirname "$0")/../LICENSE" || fail "licence differs"

# The installed curvelle runs, and its manual page lists every option of its help.
"$dest/bin/curvelle" --version | grep -q '^curvelle version ' || fail "installed curvelle does not run"
page=$(zcat "$dest/share/man/man1/curvelle.1.gz" | sed 's/\\-/-/g')
for option in $(LC_ALL=C "$dest/bin/curvelle" --help | sed -n 's/^ *-[A-Za-z],\(--[a-z-]*\).*/\1/p'); do
  echo "$page" | grep -q -- "$option" || fail "the manual page lacks $option"
done

# Bash completion offers the options of the installed program, and images.
completion="$dest/share/bash-completion/completions/curvelle"
bash -n "$completion" || fail "completion does not parse"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
touch "$scratch/a.png" "$scratch/b.BMP" "$scratch/c.JPEG" "$scratch/d.pgm" "$scratch/e.txt" \
  "$scratch/f.TIFF" "$scratch/g.webp"
words=$(cd "$scratch" && bash -c '. "$1"; COMP_WORDS=("$2" --tu); COMP_CWORD=1; _curvelle;
  echo "${COMPREPLY[*]}"; COMP_WORDS=("$2" ""); _curvelle; echo "${COMPREPLY[*]}"' \
  sh "$completion" "$dest/bin/curvelle")
# Files come in directory order; the shell sorts them for display.
files=$(echo "$words" | sed -n 2p | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$(echo "$words" | sed -n 1p)" = "--turdsize --turnpolicy" ] &&
  [ "$files" = "a.png b.BMP c.JPEG d.pgm f.TIFF g.webp " ] || fail "completion gave: $words"
echo "installed tree in $dest is complete"
