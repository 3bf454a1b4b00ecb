#!/usr/bin/env bash
# ixcheck's exit codes on a file the engine wrote (0), the same file damaged
# (1), and files that are no index files at all (2).
set -euo pipefail
ixsh=$1 ixcheck=$2
. "$(dirname "$0")/common.sh"
make_index "$dir/a.kys" 4 D 100 400
expect 0 "$dir/a.kys"
expect 0 --dump "$dir/a.kys"
grep -q '^100 6b3130306400 k100d.$' "$dir/out"
[ "$(grep -c k[0-9] "$dir/out")" -eq 301 ]

cp "$dir/a.kys" "$dir/b.kys"
printf '\x63\x00' | dd of="$dir/b.kys" bs=1 seek=258 conv=notrunc status=none  # root count
expect 1 "$dir/b.kys"
head -c 100 "$dir/a.kys" > "$dir/short.kys"
expect 2 "$dir/short.kys"
echo "not an index file, not at all, but long enough to hold a header record......" > "$dir/t.txt"
for i in 1 2 3 4; do cat "$dir/t.txt" "$dir/t.txt" > "$dir/t2"; mv "$dir/t2" "$dir/t.txt"; done
expect 2 "$dir/t.txt"
expect 2 "$dir/missing.kys"
expect 2
echo ok
