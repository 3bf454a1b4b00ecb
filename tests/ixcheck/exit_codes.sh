#!/usr/bin/env bash
# ixcheck's exit codes on a file the engine wrote (0), the same file damaged
# (1), files that are no index files at all (2), and a compaction that cannot
# write its result (3); the file named the DOS way.
set -euo pipefail
ixsh=$1 ixcheck=$2
. "$(dirname "$0")/common.sh"
make_index "$dir/a.kys" 4 D 100 400
expect 0 "$dir/a.kys"
expect 0 --dump "$dir/a.kys"
grep -q '^100 6b3130306400 k100d.$' "$dir/out"
# Key lines only: the summary line names the scratch directory, whose random
# name may hold "k" and a digit.
[ "$(grep -Ec '^[0-9]+ [0-9a-f]+ k[0-9]' "$dir/out")" -eq 301 ]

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

# DOS-style names, as kelm and ixsh resolve them.
dos_dir=C:${dir//\//\\}
(cd "$dir" && expect 0 A.KYS)
grep -q '^A.KYS: sound;' "$dir/out"
expect 0 "$dos_dir\\A.KYS"
expect 0 --version
grep -q '^ixcheck (KORVAN for Linux) ' "$dir/out"

# A result that cannot be written (files limited to 1 KiB): 3, not the code
# for damage, and the file as it was.
cp "$dir/a.kys" "$dir/c.kys"
set +e; (trap '' XFSZ; ulimit -f 1; "$ixcheck" --compact "$dir/c.kys") > "$dir/out" 2>&1; got=$?; set -e
[ "$got" -eq 3 ] || { echo "a compaction that cannot write exited $got:"; cat "$dir/out"; exit 1; }
grep -q 'not compacted: ' "$dir/out"
cmp -s "$dir/a.kys" "$dir/c.kys"

# A FIFO (or anything else that is not a regular file) named like the file:
# refused at once, not waited on, by every mode and by the engine's open (24).
mkfifo "$dir/fifo.kys"
for mode in "" --dump --repair --compact; do
  set +e; timeout 10 "$ixcheck" $mode "$dir/fifo.kys" > "$dir/out" 2>&1; got=$?; set -e
  if [ "$got" -ne 2 ]; then echo "ixcheck $mode on a FIFO exited $got:"; cat "$dir/out"; exit 1; fi
  grep -q 'not a regular file (a FIFO)' "$dir/out"
done
expect 2 "$dir"
answers=$(printf 'fn=2 file=%s ch=0\nfn=1 file=%s len=3 dup=U\n' "$dir/fifo.kys" "$dir/fifo.kys" |
          timeout 10 "$ixsh")
[ "$(echo "$answers" | cut -d' ' -f1 | tr '\n' ' ')" = "err=24 err=11 " ] || {
  echo "open and create of a FIFO answered: $answers"; exit 1; }
[ -p "$dir/fifo.kys" ]
echo ok
