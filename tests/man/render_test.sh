#!/usr/bin/env bash
# The manual pages as man shows them: every program's page, plain and
# compressed, renders without a warning of groff or man, has the sections a
# reader looks for, and is the page of the program as built (its version,
# each option its --help names).
#   render_test.sh BUILD_DIR PROGRAM...
set -euo pipefail
build=$1; shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
export LC_ALL=C.UTF-8 MANWIDTH=80
unset KELM_SOCKET
status=0
problem() { echo "$1"; status=1; }
for program in "$@"; do
  page=$build/man/$program.1
  [ -s "$page" ] && [ -s "$page.gz" ] || { problem "$program: no page $page(.gz)"; continue; }
  gzip -dc "$page.gz" | cmp -s - "$page" || problem "$program: $page.gz is not $page"
  groff -ww -z -man -Tutf8 "$page" 2> "$dir/groff" || problem "$program: groff failed"
  man --warnings=all -E UTF-8 -l "$page.gz" > "$dir/text" 2> "$dir/man" ||
    problem "$program: man -l failed"
  for log in groff man; do
    [ -s "$dir/$log" ] && { problem "$program: $log warned:"; cat "$dir/$log"; }
  done
  for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" ENVIRONMENT FILES EXAMPLES \
                 "SEE ALSO"; do
    grep -qx "$section" "$dir/text" || problem "$program: no $section section"
  done
  version=$("$build/bin/$program" --version | head -1 | awk '{print $NF}')
  grep -q "^KORVAN for Linux $version " "$dir/text" || problem "$program: not the page of $version"
  # Every option of --help is on the page, where man shows it (hyphens as
  # they are typed).
  for option in $("$build/bin/$program" --help | grep -oE '^  (-[a-z], )?--?[a-z-]+' | \
                  sed 's/,//'); do
    grep -q -- "$option" "$dir/text" || problem "$program: $option of --help not on the page"
  done
done
[ "$status" -eq 0 ] && echo ok
exit "$status"
