#!/usr/bin/env bash
# ixcheck --repair on a file the engine wrote: sound (left alone), with crash
# leftovers (a leaked block past the end, counted in use: repaired, keys and
# mode kept, followed through a symbolic link), damaged (refused, file
# unchanged), with keys that damage cut off from the tree (put back: exit 5;
# with other damage refused, saying what a salvage would recover), and with
# a key cut off as a crash leaves one (dropped and named).
set -euo pipefail
ixsh=$1 ixcheck=$2
. "$(dirname "$0")/common.sh"
make_index "$dir/a.kys" 6 U 100 300
fail() { echo "$*"; cat "$dir/out"; exit 1; }
word() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
set_word() { printf "\\x$(printf %02x $(($3 & 255)))\\x$(printf %02x $(($3 >> 8)))" |
             dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }

expect 0 --dump "$dir/a.kys"
grep -v '^/' "$dir/out" > "$dir/keys"
cp "$dir/a.kys" "$dir/orig.kys"
expect 0 --repair "$dir/a.kys"
grep -q 'nothing to repair' "$dir/out"
cmp -s "$dir/a.kys" "$dir/orig.kys"

# Leftovers: one block more than the file holds, counted in use.
cp "$dir/orig.kys" "$dir/b.kys"
chmod 640 "$dir/b.kys"
set_word "$dir/b.kys" 2 $(( $(word "$dir/b.kys" 2) + 1 ))
set_word "$dir/b.kys" 4 $(( $(word "$dir/b.kys" 4) + 1 ))
expect 1 "$dir/b.kys"
grep -q '^leftover: ' "$dir/out"
if grep -q '^damage: ' "$dir/out"; then fail "leftovers reported as damage"; fi
grep -q ': 0 damage, 2 leftovers;' "$dir/out"
cp "$dir/b.kys" "$dir/b-before.kys"
set +e; (trap '' XFSZ; ulimit -f 1; "$ixcheck" --repair "$dir/b.kys") > "$dir/out" 2>&1; got=$?; set -e
[ "$got" -eq 3 ] || fail "a repair that cannot write its result exited $got"
cmp -s "$dir/b.kys" "$dir/b-before.kys"
rm "$dir/b-before.kys"
ln -s b.kys "$dir/link.kys"
expect 0 --repair "$dir/link.kys"
grep -q '^repaired: ' "$dir/out"
[ -L "$dir/link.kys" ]
[ "$(stat -c %a "$dir/b.kys")" = 640 ]
expect 0 --dump "$dir/b.kys"
grep -v '^/' "$dir/out" | cmp -s - "$dir/keys"
if ls -A "$dir" | grep -q repair; then fail "temporary file left behind"; fi

# Damage: the key count of block 2 above the maximum, plus the same leftovers.
cp "$dir/orig.kys" "$dir/c.kys"
set_word "$dir/c.kys" 258 99
set_word "$dir/c.kys" 2 $(( $(word "$dir/c.kys" 2) + 1 ))
set_word "$dir/c.kys" 4 $(( $(word "$dir/c.kys" 4) + 1 ))
cp "$dir/c.kys" "$dir/c.orig"
expect 1 --repair "$dir/c.kys"
grep -q '^damage: ' "$dir/out"
grep -q 'not repaired' "$dir/out"
cmp -s "$dir/c.kys" "$dir/c.orig"

# Lost keys: the root's first child link cleared cuts the leaf of k100..k118
# off the tree. The check calls it damage; the repair puts the keys back.
root=$(word "$dir/orig.kys" 10)
link=$(( (root - 1) * 256 + 4 + 20 * 6 ))
leaf=$(word "$dir/orig.kys" $link)
cp "$dir/orig.kys" "$dir/d.kys"
set_word "$dir/d.kys" $link 0
expect 1 "$dir/d.kys"
grep -qx "damage: block $leaf: 19 keys held nowhere else in the tree, in a block linked from nowhere; a crash leaves at most 2 there" "$dir/out"
grep -q ': 1 damage, 2 leftovers; 182 keys,' "$dir/out"
# With other damage too (the reserved word): refused, the salvage said.
cp "$dir/d.kys" "$dir/e.kys"
set_word "$dir/e.kys" 14 1
cp "$dir/e.kys" "$dir/e.orig"
expect 1 --repair "$dir/e.kys"
grep -q "not repaired: 1 damage problem found; .*; a salvage would recover 19 keys held nowhere else in the tree, in block $leaf\$" "$dir/out"
cmp -s "$dir/e.kys" "$dir/e.orig"
expect 5 --repair "$dir/d.kys"
grep -qx "recovered 19 keys from block $leaf" "$dir/out"
grep -q ': repaired; 2 leftovers removed, 19 keys recovered$' "$dir/out"
expect 0 --dump "$dir/d.kys"
grep -v '^/' "$dir/out" | cmp -s - "$dir/keys" || fail "the keys put back differ"

# A leaf of one key cut off looks like what a crash leaves (a split's new
# node, a released leaf): the key is dropped, and named.
make_index "$dir/f.kys" 6 U 100 120
root=$(word "$dir/f.kys" 10)
set_word "$dir/f.kys" $(( (root - 1) * 256 + 4 + 20 * 6 + 2 )) 0
expect 1 "$dir/f.kys"
if grep -q '^damage: ' "$dir/out"; then fail "a crash's shape reported as damage"; fi
expect 0 --repair "$dir/f.kys"
grep -q '^repaired: block [0-9]*: dropped key 6b3132300000 ("k120..", record 120), which the tree holds nowhere else' "$dir/out"

expect 2 --repair "$dir/missing.kys"
echo ok
