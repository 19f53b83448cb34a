# bash completion for curvelle
_curvelle() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  case $prev in
    -o | --output)
      COMPREPLY=($(compgen -f -X '!*.svg' -- "$cur") $(compgen -d -- "$cur"))
      return
      ;;
    -t | --turdsize | -a | --alphamax | -O | --opttolerance | -k | --blacklevel | -b | --bg-dilation | \
      --stroke-width)
      COMPREPLY=()
      return
      ;;
    -z | --turnpolicy)
      COMPREPLY=($(compgen -W '0 1 2 3 4 5 6' -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    # The options as the installed program lists them in its help.
    local options
    options=$(LC_ALL=C "${COMP_WORDS[0]}" --help 2>/dev/null |
      sed -n 's/^ *\(-[A-Za-z]\),\(--[a-z-]*\).*/\1 \2/p')
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  compopt -o filenames 2>/dev/null
  # Files of the formats curvelle reads, by their extension in any case.
  local file
  COMPREPLY=()
  while IFS= read -r file; do
    case ${file,,} in
      *.png | *.bmp | *.jpg | *.jpeg | *.jpe | *.tif | *.tiff | *.gif | *.webp | *.pbm | *.pgm | *.ppm | *.pnm) COMPREPLY+=("$file") ;;
    esac
  done < <(compgen -f -- "$cur")
  COMPREPLY+=($(compgen -d -- "$cur"))
}
complete -F _curvelle curvelle
