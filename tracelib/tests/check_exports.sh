#!/bin/sh
# Checks that a shared library exports its public interface only. Every
# symbol it defines must be one of:
#   - a name of namespace tracelib that its installed headers declare;
#   - an internal name that the sources mark TRACELIB_COMPANION (the few the
#     formats library needs of tracelib's internals);
#   - a standard library template instantiated for public types;
#   - one of the loader's own markers.
#   check_exports.sh LIBRARY INSTALLED_HEADERS SOURCES
set -eu

library=$1
headers=$2
sources=$3

companions=$(grep -rhoE 'TRACELIB_COMPANION [^(]*\(' "$sources" |
  sed -E 's/\($//; s/.*[^A-Za-z0-9_]//' | sort -u)
symbols=$(nm -D --defined-only -C "$library" | cut -d' ' -f3-)
[ -n "$symbols" ] || { echo "$library exports nothing" >&2; exit 1; }

status=0
refuse() {
  echo "not public: $1" >&2
  status=1
}
echo "$symbols" | {
  while IFS= read -r symbol; do
    name=${symbol%%(*}  # without the parameter list
    last=$(echo "$name" | sed -E 's/<.*//; s/.*:://; s/.* for //')
    case $name in
      *tracelib::detail* | *"anonymous namespace"*)
        echo "$companions" | grep -qx -- "$last" || refuse "$symbol" ;;
      # (a template function's name begins with its return type)
      std::* | *" std::"* | __gnu_cxx::* | *" __gnu_cxx::"*) ;;
      tracelib::* | *" for tracelib::"*)
        grep -rqw -- "$last" "$headers" || refuse "$symbol" ;;
      _init | _fini | _edata | _end | __bss_start) ;;
      *) refuse "$symbol" ;;
    esac
  done
  exit $status
}
