#!/usr/bin/env bash
# Every program answers -h, --help and --version on standard output with
# exit 0, and misuse with a message on standard error and a non-zero exit
# (for kelm and kv an unknown option is a program that is not found).
#   help.sh BIN_DIR PROGRAM...
set -euo pipefail
bin=$1; shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
unset KELM_SOCKET
status=0
for program in "$@"; do
  for word in -h --help --version; do
    set +e; "$bin/$program" "$word" > "$dir/out" 2> "$dir/err" < /dev/null; got=$?; set -e
    case $word in --version) want="^$program \\(KORVAN for Linux\\) [0-9]" ;; *) want="^[Uu]sage: $program( |$)" ;; esac
    if [ "$got" -ne 0 ] || ! grep -Eq "$want" "$dir/out" || [ -s "$dir/err" ]; then
      echo "$program $word exited $got; printed:"; cat "$dir/out" "$dir/err"; status=1
    fi
  done
  set +e; "$bin/$program" --no-such-option > "$dir/out" 2> "$dir/err" < /dev/null; got=$?; set -e
  if [ "$got" -eq 0 ] || ! grep -q "^$program: " "$dir/err"; then
    echo "$program --no-such-option exited $got; printed:"; cat "$dir/out" "$dir/err"; status=1
  fi
done
[ "$status" -eq 0 ] && echo ok
exit "$status"
