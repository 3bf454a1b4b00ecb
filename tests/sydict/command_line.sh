#!/usr/bin/env bash
# sydict as a user meets it: help and misuse, building the demo system and
# showing it back, refused definitions that write nothing, warnings that
# still write, outputs that are not regular files, and a file with odd keys
# written by the request shell coming back key for key.
#   command_line.sh SYDICT IXSH IXCHECK DEMO.toml SYDICT.md
set -euo pipefail
sydict=$(realpath "$1") ixsh=$(realpath "$2") ixcheck=$(realpath "$3") demo=$(realpath "$4") docs=$(realpath "$5")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; cat out err 2> /dev/null' ERR
cd "$dir"

fail() { echo "FAIL: $*"; for f in out err; do [ -f $f ] && { echo "--- $f"; cat $f; }; done; exit 1; }
# expect CODE ARGS...: runs sydict, output in out and err.
expect() {
  local want=$1; shift
  set +e; "$sydict" "$@" > out 2> err; local got=$?; set -e
  [ "$got" -eq "$want" ] || fail "sydict $* exited $got, expected $want"
}
keys() { "$ixcheck" --dump "$1" | grep -v "^$1: "; }

# Help and misuse.
expect 0 --help;  grep -q '^Usage: sydict build DEF.toml OUT.SY' out
expect 0 show -h; grep -q '^Usage:' out
expect 2;                  grep -q 'no command given' err
expect 2 frob;             grep -q 'unknown command frob' err
expect 2 build "$demo";    grep -q 'build takes a definition and a system file' err
expect 2 show a b;         grep -q 'show takes one system file' err
expect 2 --verbose show x; grep -q 'unknown option --verbose' err

# The demo system: built, sound, shown and built again into the same bytes.
expect 0 build "$demo" DEMO.SY
grep -q '^DEMO.SY: 63 keys, key length 110$' out
[ ! -s err ] || fail "warnings for the demo"
"$ixcheck" DEMO.SY > /dev/null || fail "ixcheck finds problems in DEMO.SY"
expect 0 show DEMO.SY
cp out demo-shown.toml
grep -q '^expression = "STR(CUSTNO,6)+SUBSTR(DTOC(ORDERED),7,2)+SUBSTR(DTOC(ORDERED),1,5)+STR(ORDERNO,8)"$' out
grep -q '^description = "Products (prices in £)"$' out
expect 0 build demo-shown.toml AGAIN.SY
cmp DEMO.SY AGAIN.SY || fail "build, show, build changed the file"

# The example of the documentation builds without a warning.
awk '/^```toml$/ { f = 1; next } /^```$/ { f = 0 } f' "$docs" > example.toml
expect 0 build example.toml EXAMPLE.SY
[ ! -s err ] || fail "warnings for the documented example"

# A refused definition writes nothing and leaves an existing file alone.
cp DEMO.SY KEEP.SY
cat > bad.toml <<'TOML'
[system]
key_length = 110

[[database]]
name = "CUST"

[[database.field]]
name = "FAR_TOO_LONG"
type = "CH"
length = 10
TOML
expect 1 build bad.toml NEW.SY
grep -q '^bad.toml:8: database "CUST", field 1: name "FAR_TOO_LONG" is 12 characters long; a field name holds 10$' err
grep -q 'nothing written' err
[ ! -e NEW.SY ] || fail "a refused definition wrote NEW.SY"
expect 1 build bad.toml KEEP.SY
cmp KEEP.SY DEMO.SY || fail "a refused definition changed KEEP.SY"
expect 1 build missing.toml NEW.SY; grep -q 'missing.toml: No such file or directory' err

# A record length that does not match the fields is refused, unless the
# definition asks for it; a type code of no known kind is a warning.
cat > mismatch.toml <<'TOML'
[system]
key_length = 110
description = "Warned"

[[database]]
name = "CUST"
record_length = 12

[[database.field]]
name = "NAME"
type = "XY"
length = 10
TOML
cp DEMO.SY KEEP.SY
expect 1 build mismatch.toml KEEP.SY
grep -q '^mismatch.toml:7: database "CUST": record_length 12 does not match the fields, which take 10 bytes: the table xstruc writes would have records of 13 bytes holding 11' err
cmp KEEP.SY DEMO.SY || fail "a refused record length changed KEEP.SY"
sed -i 's/^record_length = 12$/&\nallow_record_length_mismatch = true/' mismatch.toml
expect 0 build mismatch.toml KEEP.SY
[ "$(cat err)" = 'mismatch.toml:10: warning: database "CUST", field "NAME": type "XY" is none of "NU", "DA", "MO", "LG" (or "CH" for character); xstruc writes it as a character field' ] ||
  fail "warnings of mismatch.toml"
expect 0 show KEEP.SY
grep -q '^description = "Warned"$' out
grep -A1 '^record_length = 12$' out | grep -q '^allow_record_length_mismatch = true$'

# Only a regular file is replaced.
mkdir ADIR.SY
expect 1 build "$demo" ADIR.SY; grep -q 'ADIR.SY: exists and is not a regular file' err
ln -s DEMO.SY LINK.SY
expect 1 build "$demo" LINK.SY; grep -q 'LINK.SY: exists and is not a regular file' err
[ -L LINK.SY ] || fail "the symbolic link was replaced"
expect 1 build "$demo" no/such/dir/X.SY
grep -q '^sydict: no/such/dir/X.SY: its directory no/such/dir: No such file or directory; nothing written$' err
if ls | grep -q sydict-; then fail "a temporary file was left behind: $(ls)"; fi

# show of what is no system file.
expect 1 show missing.SY; grep -q 'missing.SY: No such file or directory' err
expect 1 show bad.toml;   grep -q 'bad.toml: open: index error 2 (corrupt header record: not an index file' err
expect 1 show "$demo";   grep -q 'demo.toml: open: index error 5 (not an index file)' err
expect 1 show ADIR.SY;    grep -q 'ADIR.SY: not a regular file' err

# show of a damaged file: what could be read on standard output, the damage
# on standard error, exit 1. The in-use word of block 3 overwritten: the
# engine still reads every key, the checker finds the damage.
cp DEMO.SY DAMAGED.SY
printf '\x07\x00' | dd of=DAMAGED.SY bs=1 seek=$((2 * 256)) conv=notrunc status=none
expect 1 show DAMAGED.SY
grep -q '^sydict: DAMAGED.SY: damaged: block 3: tree node marked 7' err
grep -q '^sydict: DAMAGED.SY is damaged; the definition printed holds the 63 key(s) that could be read' err
grep -q '^name = "CUST"$' out

# Odd keys written by the request shell: a field key without its field-list
# entry, an index number 0, a key of another kind, the all-zero key, an
# expression continued after a byte 72, records other than 1.
{
  echo "fn=1 file=odd.sy len=80 dup=U"
  echo "fn=2 ch=0"
  echo "fn=10 key=hex:41446174610053657400 rec=3"
  echo "fn=10 key=hex:42435553540000000000004375737400657273 rec=3"
  echo "fn=10 key=hex:434e414d45000000000000435553540000000000004e616d65 rec=3"
  echo "fn=10 key=hex:45435553540000000000000058 rec=3"
  echo "fn=10 key=hex:$(printf '45435553540000000000000141%0118d' 0)2a58595a rec=4"
  echo "fn=10 key=hex:5a7a7a rec=0"
  echo "fn=10 key=hex:00 rec=9"
  echo "fn=3"
} | "$ixsh" > ixsh.out
if grep -q 'err=[1-9]' ixsh.out; then fail "ixsh: $(cat ixsh.out)"; fi
expect 0 show odd.sy
cp out odd.toml
grep -q '^# index number 0 of database "CUST", outside 1 to 14$' odd.toml
grep -q '^byte_72 = 42$' odd.toml
grep -q '^description = "Cust\\u0000ers"$' odd.toml
grep -A1 '^name = "NAME"$' odd.toml | grep -q '^listed = false$'
expect 0 build odd.toml odd2.sy
grep -q 'warning: the smallest key of the file is not an "A" key' err
grep -q 'warning: 1 key(s) carry data record 0' err
keys odd.sy > odd.keys
keys odd2.sy > odd2.keys
diff odd.keys odd2.keys || fail "odd keys changed on the way through show and build"
[ "$(wc -l < odd.keys)" -eq 7 ] || fail "expected 7 keys: $(cat odd.keys)"

# A system file that a program has open is not replaced under it (the
# program's later writes would go to the old, unlinked file).
expect 0 build "$demo" HELD.SY
cp HELD.SY held.before
mkfifo hold
exec 3<> hold
"$ixsh" < hold > held.out 3>&- &
holder=$!
trap 'kill $holder 2> /dev/null; rm -rf "$dir"' EXIT
echo "fn=2 file=HELD.SY" >&3
for _ in $(seq 100); do grep -q 'err=' held.out && break; sleep 0.05; done
grep -q 'err=0' held.out || fail "ixsh did not open HELD.SY: $(cat held.out)"
expect 1 build odd.toml HELD.SY
grep -q 'HELD.SY: a program has the file open.*left as it is' err || fail "held file: $(cat err)"
cmp -s HELD.SY held.before || fail "a held system file was replaced"
exec 3>&-
wait $holder
trap 'rm -rf "$dir"' EXIT
expect 0 build odd.toml HELD.SY
echo ok
