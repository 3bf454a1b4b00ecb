#!/usr/bin/env bash
# xstruc --create and --init as a script meets them: what they print, their
# exit codes, and what is left of the files when they refuse or fail.
#   create.sh XSTRUC KELM SYDICT DEMO.toml DEFAULTS_DIR [disk_full]
# With disk_full, only the full disk: a small tmpfs in a mount namespace of
# its own (exit 77, skipped, where one cannot be made).
set -euo pipefail
xstruc=$(realpath "$1") kelm=$(realpath "$2") sydict=$(realpath "$3") demo=$(realpath "$4")
defaults=$(realpath "$5")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"; cat out err 2> /dev/null' ERR
cd "$dir"
export KELM_SOCKET= KORVAN_MARK_MEMO=

fail() { echo "FAIL: $*"; for f in out err; do [ -f $f ] && { echo "--- $f"; cat $f; }; done; exit 1; }
# expect CODE ARGS...: runs xstruc, output in out and err.
expect() {
  local want=$1; shift
  set +e; "$xstruc" "$@" > out 2> err < /dev/null; local got=$?; set -e
  [ "$got" -eq "$want" ] || fail "xstruc $* exited $got, expected $want"
}
same() { [ "$(cat "$1")" = "$2" ] || fail "$1 holds '$(cat "$1")', not '$2'"; }
no_temporaries() {
  if find . -name '*.xstruc-*.tmp' | grep -q .; then fail "temporary files left: $(find . -name '*.tmp')"; fi
}
"$sydict" build "$demo" DEMO.SY > /dev/null
cp "$defaults/KORVAN.CFG" .

if [ "${6:-}" = disk_full ]; then
  # The target directory on a disk with no room: exit 3, the old table as it
  # was, no temporary file.
  mkdir full
  if ! unshare -m true 2> /dev/null; then echo "skipped: no mount namespace (unshare -m)"; exit 77; fi
  set +e
  unshare -m bash -c '
    mount -t tmpfs -o size=16k tmpfs full || exit 77
    printf "old table" > full/CUST.DBF
    head -c 1M /dev/zero > full/filler 2> /dev/null
    "$0" --create DEMO CUST --path full/ --replace > out 2> err; echo $? > code
    cat full/CUST.DBF > cust; ls -A full > left' "$xstruc"
  got=$?; set -e
  [ "$got" -eq 77 ] && { echo "skipped: no tmpfs can be mounted here"; exit 77; }
  same code 3
  grep -q '^xstruc: DEMO CUST: full/CUST.DBF: Disk full (run-time error 61)$' err || fail "no disk full message"
  same cust "old table"
  [ "$(cat left)" = "$(printf 'CUST.DBF\nfiller')" ] || fail "left on the disk: $(cat left)"
  echo ok
  exit 0
fi

# Help.
expect 0 --help
for word in '--create SYSTEM DATABASE' '--create SYSTEM --all' '--init \[DIR\]' '--mark-memo' 'KORVAN_MARK_MEMO'; do
  grep -q -- "$word" out || fail "--help does not mention $word"
done

# Usage errors: exit 2, the reason first on standard error, nothing made.
expect 2 --create;                  grep -q '^xstruc: --create needs a system name$' err
expect 2 --create DEMO;             grep -q '^xstruc: --create needs database names, or --all$' err
expect 2 --create DEMO --all CUST;  grep -q 'not both' err
expect 2 --create DEMO CUST --frob; grep -q 'unknown option for --create: --frob' err
expect 2 --init a b;                grep -q -- '--init takes one directory' err
[ -z "$(ls | grep -v -e DEMO.SY -e KORVAN.CFG -e out -e err)" ] || fail "usage errors made files"

# The demo system, every database in dictionary order, names in any case.
mkdir data
expect 0 --create demo --all --path data/
[ "$(cat out)" = "$(printf '%s\n' 'wrote data/CUST.DBF' 'wrote data/NOTES.DBF' 'wrote data/NOTES.DBT' \
  'wrote data/ORDERS.DBF' 'wrote data/ORDERS.DBT' 'wrote data/PRODS.DBF')" ] || fail "--all printed"
[ ! -s err ] || fail "messages for the demo"
[ "$(head -c 1 data/NOTES.DBF | od -An -tx1 | tr -d ' ')" = 03 ] || fail "not 03h by default"
cp -r data alone

# The same files under kelm, through the index service.
rm -rf data && mkdir data
set +e; "$kelm" "$xstruc" --create DEMO --all --path data/ > out 2> err; got=$?; set -e
[ "$got" -eq 0 ] || fail "under kelm exited $got"
diff -r alone data > /dev/null || fail "under kelm the files differ"

# A table that exists is kept without --replace: exit 1, the others made.
printf 'old table' > data/CUST.DBF
rm data/PRODS.DBF
expect 1 --create DEMO CUST PRODS --path data/
grep -q '^xstruc: DEMO CUST: data/CUST.DBF: exists already; --replace replaces it$' err
[ "$(cat out)" = "wrote data/PRODS.DBF" ] || fail "PRODS not made beside the refusal"
same data/CUST.DBF "old table"
expect 0 --create DEMO CUST --path data/ --replace
cmp alone/CUST.DBF data/CUST.DBF || fail "--replace did not replace"

# A link named as the table is replaced itself; what it points at stays.
printf 'not a table' > pointed && rm data/CUST.DBF && ln -s ../pointed data/CUST.DBF
expect 0 --create DEMO CUST --path data/ --replace
[ ! -L data/CUST.DBF ] && cmp alone/CUST.DBF data/CUST.DBF || fail "the link was not replaced"
same pointed "not a table"

# Stale index files of the database's indexes go, and are named; others stay.
printf stale > data/ORDERS1.NTX; printf other > data/ORDERS7.NTX
expect 0 --create DEMO ORDERS --path data/ --replace --mark-memo
[ "$(cat out)" = "$(printf '%s\n' 'deleted data/ORDERS1.NTX' 'wrote data/ORDERS.DBF' 'wrote data/ORDERS.DBT')" ] \
  || fail "ORDERS printed"
[ ! -e data/ORDERS1.NTX ] && [ -e data/ORDERS7.NTX ] || fail "the wrong index files went"
[ "$(head -c 1 data/ORDERS.DBF | od -An -tx1 | tr -d ' ')" = 83 ] || fail "--mark-memo not honoured"

# Refusals: exit 1 and nothing changed.
mkdir refused && cp data/* refused/
expect 1 --create NOSUCH CUST --path refused/
grep -q '^xstruc: NOSUCH: NOSUCH.SY: System not previously defined$' err
expect 1 --create 9DEMO CUST --path refused/
grep -q 'First character cannot be a number' err
expect 1 --create DEMO ORDER --path refused/ --replace
grep -q '^xstruc: DEMO ORDER: DEMO.SY: Database not previously defined$' err
head -c 512 DEMO.SY > BROKEN.SY
expect 1 --create BROKEN CUST --path refused/ --replace
grep -q '^xstruc: BROKEN: BROKEN.SY: ISAM ERROR - Illegal read (the system file is damaged' err
printf '[system]\nkey_length = 110\ndefined = false\n[[database]]\nname = "CUST"\n' > headless.toml
"$sydict" build headless.toml HEADLESS.SY > /dev/null 2>&1
expect 1 --create HEADLESS CUST --path refused/ --replace
grep -q 'SERIOUS ERROR IN SYSTEM FILE: HEADER RECORD NOT FOUND' err
diff -r data refused > /dev/null || fail "a refusal changed files"
[ ! -s out ] || fail "a refusal printed files"

# Files that cannot be written: exit 3, the old one as it was, no temporary.
mkdir -p unwritable/CUST.DBF
expect 3 --create DEMO CUST --path unwritable/ --replace
grep -q '^xstruc: DEMO CUST: unwritable/CUST.DBF: Path/File access error (run-time error 75)$' err
printf 'read-only' > unwritable/PRODS.DBF && chmod 444 unwritable/PRODS.DBF
expect 3 --create DEMO PRODS --path unwritable/ --replace
same unwritable/PRODS.DBF read-only
expect 3 --create DEMO CUST --path nowhere/
grep -q 'Path not found (run-time error 76)' err
no_temporaries

# The system directory of KORVAN.CFG: system files there, and the default
# database path; without KORVAN.CFG, the current directory.
mkdir -p sys/sub && cp DEMO.SY sys/
printf 'SYS\\\r\nDEMO\r\nheader\r\n0\r\nMenu\r\n\r\n0\r\n0\r\n0\r\n"",0\r\n"",0\r\n7\r\n1\r\n\r\n' > KORVAN.CFG
expect 0 --create DEMO PRODS
[ "$(cat out)" = "wrote sys/PRODS.DBF" ] || fail "not in the system directory"
expect 0 --create DEMO PRODS --path 'SYS\SUB\'
[ "$(cat out)" = "wrote sys/sub/PRODS.DBF" ] || fail "--path SYS\\SUB\\"
printf 'SYS\\\r\n' > KORVAN.CFG
expect 1 --create DEMO PRODS
grep -q '^xstruc: KORVAN.CFG: Input past end of file (run-time error 62)$' err
rm KORVAN.CFG
expect 0 --create DEMO PRODS --replace
[ "$(cat out)" = "wrote PRODS.DBF" ] || fail "without KORVAN.CFG not in the current directory"
no_temporaries

# --init: the defaults, never over a file.
expect 0 --init work
[ "$(cat out)" = "$(printf '%s\n' 'made work' 'wrote work/TABLE.KYS' 'wrote work/KORVAN.CFG')" ] || fail "--init printed"
cmp work/TABLE.KYS "$defaults/TABLE.KYS" && cmp work/KORVAN.CFG "$defaults/KORVAN.CFG" || fail "not the defaults"
mkdir again && printf mine > again/korvan.cfg
expect 1 --init again
grep -q '^xstruc: again/korvan.cfg exists already; nothing written$' err
[ "$(ls again)" = korvan.cfg ] && same again/korvan.cfg mine || fail "--init wrote beside a file"
mkdir link_dir && ln -s ../elsewhere link_dir/TABLE.KYS
expect 1 --init link_dir
[ ! -e elsewhere ] || fail "--init followed a link"
# The installed defaults, in ../share/korvan beside the program, come first.
mkdir -p prefix/bin prefix/share/korvan && cp "$xstruc" prefix/bin/
printf 'installed keys' > prefix/share/korvan/TABLE.KYS
printf 'installed settings' > prefix/share/korvan/KORVAN.CFG
set +e; prefix/bin/xstruc --init installed > out 2> err; got=$?; set -e
[ "$got" -eq 0 ] || fail "--init from an installed tree exited $got"
same installed/TABLE.KYS "installed keys"
same installed/KORVAN.CFG "installed settings"
cp DEMO.SY work/ && cd work
expect 0 --create DEMO CUST
[ "$(cat out)" = "wrote CUST.DBF" ] || fail "no create in the directory --init made"
echo ok
