#!/usr/bin/env bash
# ixcheck --compact: a deep file (write, delete and write again of ascending
# keys) and a thin one (random writes) rebuilt with the same keys and
# records, a smaller height, owner and mode kept, through a symbolic link;
# a damaged file refused and left as it was.
set -euo pipefail
ixsh=$1 ixcheck=$2
. "$(dirname "$0")/common.sh"
fail() { echo "$*"; cat "$dir/out"; exit 1; }
# The summary line's figures: "...; K keys, N nodes, F free blocks, height H".
summary() { expect 0 "$1"; tail -n 1 "$dir/out"; }
height() { summary "$1" | sed 's/.*height //'; }
nodes() { summary "$1" | sed 's/.*keys, \([0-9]*\) nodes.*/\1/'; }
keys_of() { expect 0 --dump "$1"; grep -v '^/' "$dir/out" > "$2"; }

{
  echo "fn=1 file=$dir/deep.kys len=20 dup=U"
  echo "fn=2 ch=0"
  for i in $(seq 1 400); do
    printf 'fn=10 key=K%03d rec=0\nfn=11 key=K%03d rec=0\nfn=10 key=K%03d rec=%d\n' $i $i $i $i
  done
  echo "fn=3"
} | "$ixsh" > /dev/null
[ "$(height "$dir/deep.kys")" -gt 41 ] || fail "the deep file is not deep"
keys_of "$dir/deep.kys" "$dir/deep.keys"
chmod 640 "$dir/deep.kys"
if [ "$(id -u)" -eq 0 ]; then chown 65534:65534 "$dir/deep.kys"; fi
owner=$(stat -c %u:%g "$dir/deep.kys")
ln -s deep.kys "$dir/link.kys"
expect 0 --compact "$dir/link.kys"
grep -q 'compacted; 400 keys, height 50 -> 3' "$dir/out" || fail "compaction said"
[ -L "$dir/link.kys" ] || fail "the link was replaced"
[ "$(height "$dir/deep.kys")" -eq 3 ] || fail "height after compaction"
keys_of "$dir/deep.kys" "$dir/after.keys"
cmp -s "$dir/deep.keys" "$dir/after.keys" || fail "keys changed"
[ "$(stat -c %a "$dir/deep.kys")" = 640 ] || fail "mode not kept"
[ "$(stat -c %u:%g "$dir/deep.kys")" = "$owner" ] || fail "owner not kept"
if ls -A "$dir" | grep -q compact-; then fail "temporary file left behind"; fi
# Every key still reads through the engine.
{
  echo "fn=2 file=$dir/deep.kys ch=0"
  for i in $(seq 1 400); do printf 'fn=4 key=K%03d rec=0\n' $i; done
} | "$ixsh" > "$dir/reads"
[ "$(grep -c '^err=0 ' "$dir/reads")" -eq 401 ] || fail "reads after compaction"

# Thin: 3000 keys written in a random order.
{
  echo "fn=1 file=$dir/thin.kys len=10 dup=D"
  echo "fn=2 ch=0"
  seq 1 3000 | awk 'BEGIN { srand(7) } { print rand() " " $1 }' | sort -n |
    awk '{ printf "fn=10 key=k%05d rec=%d\n", $2, $2 % 300 + 1 }'
  echo "fn=3"
} | "$ixsh" > /dev/null
keys_of "$dir/thin.kys" "$dir/thin.keys"
before_nodes=$(nodes "$dir/thin.kys") before_height=$(height "$dir/thin.kys")
expect 0 --compact "$dir/thin.kys"
keys_of "$dir/thin.kys" "$dir/after.keys"
cmp -s "$dir/thin.keys" "$dir/after.keys" || fail "keys of the thin file changed"
[ "$(nodes "$dir/thin.kys")" -lt $((before_nodes / 2)) ] || fail "nodes not fewer"
[ "$(height "$dir/thin.kys")" -lt "$before_height" ] || fail "height not smaller"

# Damage: the root's key count above the maximum.
cp "$dir/thin.kys" "$dir/bad.kys"
root=$(od -An -tu2 -j 10 -N2 "$dir/bad.kys" | tr -d ' ')
printf '\x63\x00' | dd of="$dir/bad.kys" bs=1 seek=$(( (root - 1) * 256 + 2 )) conv=notrunc status=none
cp "$dir/bad.kys" "$dir/bad.orig"
expect 1 --compact "$dir/bad.kys"
grep -q 'not compacted: .*damage' "$dir/out" || fail "no refusal"
cmp -s "$dir/bad.kys" "$dir/bad.orig" || fail "a damaged file was changed"
expect 2 --compact "$dir/missing.kys"
expect 2 --compact --repair "$dir/thin.kys"
echo ok
