# Debian source packages built for the Windows cross-build. Sourced by
# scripts/build-windows; runs as root or through sudo, with no standard input.
#
#   debian_source_build NAME DIR RECIPE
#       unpacks the source package NAME (Debian's patches applied) into
#       DIR/src/NAME and runs the shell function RECIPE there with the
#       install folder DIR/NAME as its argument. Both are kept: the next run
#       downloads and builds again only when the folder is missing or its
#       stamp names another source version or another recipe.
#
# The source comes from the configured suite's archive: a deb-src entry is
# added beside the deb entry that names the suite, with its URIs and keyring.

debian_source_sudo() {
  if [ "$(id -u)" -ne 0 ]; then sudo "$@"; else "$@"; fi
}

# The files that exist of those named, each ended by an empty line, which
# also ends a deb822 stanza.
debian_source_files() {
  local file
  for file in "$@"; do
    if [ -f "$file" ]; then
      cat "$file"
      echo
    fi
  done
}

# The deb-src twin of every deb entry for this system's suite, in the form
# apt's configuration holds it (deb822 .sources stanzas, one-line .list entries).
debian_source_enable() {
  local codename
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
  [ -n "$codename" ] || { echo "debian-source: no VERSION_CODENAME in /etc/os-release" >&2; return 1; }
  if apt-get indextargets --format '$(IDENTIFIER)' 2>/dev/null | grep -qx 'Sources'; then return 0; fi
  local stanzas lines
  stanzas=$(mktemp) lines=$(mktemp)
  # Each stanza whose Types hold deb and whose Suites hold the codename,
  # copied with Types: deb-src.
  debian_source_files /etc/apt/sources.list.d/*.sources |
    awk -v suite="$codename" '
      function flush() {
        if (stanza != "" && deb && named) printf "%s\n", stanza
        stanza = ""; deb = 0; named = 0
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); $0 = "Types: deb-src" }
      /^Suites:/ { for (i = 2; i <= NF; i++) if ($i == suite) named = 1 }
      /^Enabled:[[:space:]]*no/ { deb = 0 }
      { stanza = stanza $0 "\n" }
      END { flush() }
    ' > "$stanzas"
  # "deb [options] URI SUITE COMPONENTS..." for the suite.
  debian_source_files /etc/apt/sources.list /etc/apt/sources.list.d/*.list |
    awk -v suite="$codename" '
      $1 != "deb" { next }
      { s = 2; if ($2 ~ /^\[/) { while ($s !~ /\]$/ && s < NF) s++; s++ } }
      $(s + 1) == suite { $1 = "deb-src"; print }
    ' > "$lines"
  local added=0
  if [ -s "$stanzas" ]; then
    debian_source_sudo install -m 644 "$stanzas" /etc/apt/sources.list.d/curvelle-deb-src.sources
    added=1
  fi
  if [ -s "$lines" ]; then
    debian_source_sudo install -m 644 "$lines" /etc/apt/sources.list.d/curvelle-deb-src.list
    added=1
  fi
  rm -f "$stanzas" "$lines"
  if [ $added -eq 0 ]; then
    echo "debian-source: no deb entry for $codename in apt's sources" >&2
    return 1
  fi
  echo "debian-source: added deb-src entries for $codename"
  DEBIAN_FRONTEND=noninteractive debian_source_sudo apt-get update
}

# Unpacks the source package $1 into $2/$1, once.
debian_source() {
  local name=$1 dest=$2
  if [ -f "$dest/$name/.unpacked" ]; then return 0; fi
  debian_source_enable
  if ! command -v dpkg-source >/dev/null; then
    DEBIAN_FRONTEND=noninteractive debian_source_sudo apt-get install -y --no-install-recommends dpkg-dev
  fi
  rm -rf "$dest/$name.download"
  mkdir -p "$dest/$name.download"
  (cd "$dest/$name.download" && apt-get source --only-source "$name")
  local tree
  tree=$(find "$dest/$name.download" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  [ -n "$tree" ] || { echo "debian-source: $name unpacked nothing" >&2; return 1; }
  rm -rf "${dest:?}/$name"
  mv "$tree" "$dest/$name"
  rm -rf "$dest/$name.download"
  touch "$dest/$name/.unpacked"
}

debian_source_build() {
  local name=$1 dir=$2 recipe=$3
  local prefix=$dir/$name source=$dir/src/$name
  debian_source "$name" "$dir/src"
  local stamp
  stamp="$(head -n 1 "$source/debian/changelog")
$(declare -f "$recipe")"
  if [ -f "$prefix/.built" ] && [ "$(cat "$prefix/.built")" = "$stamp" ]; then return 0; fi
  echo "debian-source: building $name for Windows"
  rm -rf "${prefix:?}"
  mkdir -p "$prefix"
  prefix=$(cd "$prefix" && pwd)
  (cd "$source" && "$recipe" "$prefix")
  printf '%s' "$stamp" > "$prefix/.built"
}
