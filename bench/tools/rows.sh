# Row selection of the bench scripts by ROWS (shell patterns, space-separated;
# every row when unset). Sourced by the bench scripts.

# want <row>: whether ROWS selects the row.
want() {
  [ -z "${ROWS:-}" ] && return 0
  local pattern patterns
  # Split on spaces only: a pattern such as page* must not match files here.
  read -r -a patterns <<<"$ROWS"
  for pattern in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ $1 == $pattern ]] && return 0
  done
  return 1
}
# Whether any of the rows is selected.
wantAny() {
  local name
  for name in "$@"; do want "$name" && return 0; done
  return 1
}
