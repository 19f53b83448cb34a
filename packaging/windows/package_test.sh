#!/bin/sh
# Tests of the Windows distribution, run from the cross build.
#   package_test.sh make BUILD PACKAGES
#       runs cpack on BUILD, writing the zip and the installer into PACKAGES
#   package_test.sh zip PACKAGES NAME PROGRAMS
#       the zip NAME.zip holds the programs (a space-separated list), the
#       licence and the README as Windows text, and no development files
#   package_test.sh installer PACKAGES NAME PROGRAMS WINDOWED RUNNER PREFIX BUILT_CURVELLE SAMPLE
#       NAME.exe /S /D=... installs silently under Wine (RUNNER, prefix PREFIX)
#       with Start-menu entries for WINDOWED and an Add or Remove Programs entry;
#       the installed curvelle.exe writes the same document as BUILT_CURVELLE
#       for SAMPLE; the silent uninstaller removes the folder, the entries and
#       the registration
set -eu

mode=$1

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

if [ "$mode" = make ]; then
  build=$2 packages=$3
  rm -rf "$packages"
  mkdir -p "$packages"
  (cd "$packages" && cpack -G "ZIP;NSIS" --config "$build/CPackConfig.cmake" -B "$packages" \
    >cpack.log 2>&1) || fail "cpack: $(cat "$packages/cpack.log")"
  exit 0
fi

packages=$2 name=$3 programs=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The tree of a distribution (zip or installed) at ROOT: programs, licence and
# the README with CR LF line ends and the same text as README.md.
check_tree() {
  root=$1
  for program in $programs; do
    [ -s "$root/bin/$program.exe" ] || fail "no bin/$program.exe in $root"
  done
  [ -s "$root/LICENSE.txt" ] || fail "no LICENSE.txt in $root"
  [ -s "$root/README.txt" ] || fail "no README.txt in $root"
  [ -s "$root/README.md" ] || fail "no README.md in $root"
  lines=$(wc -l < "$root/README.txt")
  crlf=$(grep -c "$(printf '\r')\$" "$root/README.txt" || true)
  [ "$lines" -eq "$crlf" ] || fail "README.txt: $crlf of $lines lines end in CR LF"
  tr -d '\r' < "$root/README.txt" | cmp -s - "$root/README.md" || fail "README.txt differs from README.md"
  tr -d '\r' < "$root/LICENSE.txt" | grep -q . || fail "LICENSE.txt is empty"
}

if [ "$mode" = zip ]; then
  zip=$packages/$name.zip
  [ -s "$zip" ] || fail "no $zip"
  listing=$(cd "$scratch" && cmake -E tar tf "$zip") || fail "cannot list $zip"
  # Everything sits in one folder named like the zip.
  echo "$listing" | grep -v "^$name/" && fail "entries outside $name/"
  # Headers, import libraries or CMake files would mean a library's install
  # rules leaked into the distribution.
  echo "$listing" | grep -E '\.(h|hpp|a|lib|cmake|pc)$' && fail "development files in the zip"
  (cd "$scratch" && cmake -E tar xf "$zip") || fail "cannot unpack $zip"
  check_tree "$scratch/$name"
  echo "$zip is complete"
  exit 0
fi

[ "$mode" = installer ] || fail "unknown mode $mode"
windowed=$5 runner=$6 prefix=$7 built=$8 sample=$9
installer=$packages/$name.exe
[ -s "$installer" ] || fail "no $installer"
# No desktop entries in the user's Linux menu for the Start-menu shortcuts.
WINEDLLOVERRIDES=winemenubuilder.exe=d
export WINEDLLOVERRIDES
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Curvelle'

target=$scratch/Curvelle
windows_target=$("$runner" winepath -w "$target" 2>/dev/null | tr -d '\r')
[ -n "$windows_target" ] || fail "winepath gave no name for $target"
"$runner" "$installer" /S "/D=$windows_target" </dev/null >"$scratch/install.log" 2>&1 ||
  fail "the installer failed: $(cat "$scratch/install.log")"
check_tree "$target"
[ -s "$target/Uninstall.exe" ] || fail "no uninstaller"

registered=$("$runner" reg query "$key" /v UninstallString 2>/dev/null | tr -d '\r') ||
  fail "no Add or Remove Programs entry"
case "$registered" in
  *"\"$windows_target\\Uninstall.exe\""*) ;;
  *) fail "UninstallString is not the installed uninstaller: $registered" ;;
esac

# Each shortcut starts its program with the installation folder as working
# folder (pagelamp shows the README there).
menu=$prefix/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Curvelle
for program in $windowed; do
  link=$menu/$program.lnk
  [ -s "$link" ] || fail "no Start-menu entry $link"
  # A link holds the target in the system's code page, the folder in UTF-16.
  { strings -a "$link"; strings -a -el "$link"; } > "$scratch/link.txt"
  grep -qxF "$windows_target\\bin\\$program.exe" "$scratch/link.txt" ||
    fail "$program.lnk does not start bin\\$program.exe: $(cat "$scratch/link.txt")"
  grep -qxF "$windows_target" "$scratch/link.txt" ||
    fail "$program.lnk does not start in the installation folder"
done

# The installed tracer writes the document the build's own does.
mkdir "$scratch/work"
cp "$sample" "$scratch/work/sample.png"
(cd "$scratch/work" && "$runner" "$target/bin/curvelle.exe" sample.png -o installed.svg) ||
  fail "the installed curvelle.exe failed"
(cd "$scratch/work" && "$runner" "$built" sample.png -o built.svg) || fail "$built failed"
[ -s "$scratch/work/built.svg" ] || fail "$built wrote no document"
cmp "$scratch/work/installed.svg" "$scratch/work/built.svg" ||
  fail "the installed curvelle.exe writes another document"

# The uninstaller copies itself away and returns at once: wait for its work.
"$runner" "$windows_target\\Uninstall.exe" /S </dev/null >"$scratch/uninstall.log" 2>&1 ||
  fail "the uninstaller failed: $(cat "$scratch/uninstall.log")"
waited=0
while [ -e "$target" ] && [ $waited -lt 120 ]; do
  sleep 0.5
  waited=$((waited + 1))
done
[ ! -e "$target" ] || fail "the uninstaller left $(find "$target" | head -20)"
[ ! -e "$menu" ] || fail "the uninstaller left the Start-menu folder: $(ls "$menu")"
if "$runner" reg query "$key" >/dev/null 2>&1; then
  fail "the Add or Remove Programs entry is still there"
fi
echo "installed into $target, traced the sample and uninstalled"
