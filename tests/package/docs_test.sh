#!/usr/bin/env bash
# docs_test.sh CLI GUI SOURCE_DIR MAN_DIR: the man pages (built, in MAN_DIR) and the bash
# completion know every option the programs' --help lists, the pages render without
# warnings, and the completion offers what each position of the command line takes.
set -euo pipefail
cli=$1 gui=$2 source=$3 man_dir=$4
failed=0
fail() { echo "FAIL: $*"; failed=1; }

# "  -o DIR ...", "  -h, --help ..." -> -o, -h, --help
options_of() { "$1" --help | grep -oE '^  -[^ ]+(, -[^ ]+)*' | tr ',' '\n' | tr -d ' ' | LC_ALL=C sort; }

check_page() {  # check_page PROGRAM PAGE
  local warnings text
  warnings=$(LC_ALL=C MANWIDTH=120 man --warnings -l "$2" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "$(basename "$2"): $warnings"
  text=$(LC_ALL=C MANWIDTH=200 man -l "$2" 2>/dev/null)
  for option in $(options_of "$1"); do
    grep -qE -- "(^|[ ,])$option([ ,]|$)" <<<"$text" || fail "$(basename "$2") lacks $option"
  done
}
check_page "$cli" "$man_dir/extractimg-cli.1.gz"
if [ -n "$gui" ]; then check_page "$gui" "$man_dir/extractimg.1.gz"; fi

# The completion, called as bash calls it; the candidates sorted, one a line.
# shellcheck source=/dev/null
source "$source/packaging/extractimg-cli.bash-completion"
complete_at() {
  COMP_WORDS=(extractimg-cli "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  _extractimg_cli
  [ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}
expect() {  # expect "WORDS" EXPECTED...
  local words=$1 got want
  shift
  read -r -a args <<<"$words"
  if [ -z "$words" ] || [ "${words: -1}" = " " ]; then args+=(""); fi
  got=$(complete_at "${args[@]}")
  want=$( [ $# -eq 0 ] || printf '%s\n' "$@" | LC_ALL=C sort)
  [ "$got" = "$want" ] || fail "completing '$words': got [$(echo $got)], want [$(echo $want)]"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir sub
touch a.pdf B.PDF notes.txt ./-x.pdf
mapfile -t all_options < <(options_of "$cli")
expect "-" "${all_options[@]}"
expect "--mo" --mode
expect "--mode " objects pages
expect "-o " sub
expect "-p "
expect "" -x.pdf B.PDF a.pdf sub
expect "-o sub --list " -x.pdf B.PDF a.pdf sub
expect "-- -" -x.pdf

exit $failed
