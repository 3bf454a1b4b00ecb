#!/usr/bin/env bash
# Memo tables made with --mark-memo, filled by one xBase tool of Debian and
# read back by others, memos included: the demo's ORDERS and NOTES filled by
# python3-dbf and read by python3-dbfread and Perl's XBase, and filled by
# XBase and read by python3-dbf and dbfread. Exit 77 (skipped) when a tool
# is not installed (scripts/setup installs them).
#   memo_tools.sh XSTRUC SYDICT DEMO.toml
set -euo pipefail
xstruc=$(realpath "$1") sydict=$(realpath "$2") demo=$(realpath "$3")
python=/usr/bin/python3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND"' ERR
cd "$dir"
export KELM_SOCKET=

for module in dbf dbfread; do
  $python -c "import $module" 2> /dev/null || { echo "skipped: $python cannot import $module (python3-dbf, python3-dbfread)"; exit 77; }
done
perl -MXBase -e 1 2> /dev/null || { echo "skipped: perl has no XBase (libdbd-xbase-perl)"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

"$sydict" build "$demo" DEMO.SY > /dev/null
# Memos as the records carry them: short, two lines, and one past a 512-byte block.
long="$(printf 'long memo %.0s' $(seq 1 80))end"
make_tables() {
  rm -rf "$1" && mkdir "$1"
  "$xstruc" --create DEMO ORDERS NOTES --path "$1/" --mark-memo > /dev/null
}
# What a reader finds: one line per record, number and memo, newlines as \n.
expected=$(printf '%s\n' "1|first order" "2|two lines\\nof remarks" "3|$long")

make_tables dbf
$python - dbf "$long" <<'PY'
import sys, dbf
where, long = sys.argv[1], sys.argv[2]
for name, number, memo in (("ORDERS", "orderno", "remarks"), ("NOTES", "noteno", "text")):
    table = dbf.Table(f"{where}/{name}.DBF")
    table.open(dbf.READ_WRITE)
    for n, text in ((1, "first order"), (2, "two lines\nof remarks"), (3, long)):
        table.append({number: n, memo: text})
    table.close()
PY

make_tables xbase
perl -MXBase - xbase "$long" <<'PL'
my ($where, $long) = @ARGV;
for my $t (["ORDERS", "ORDERNO", "REMARKS"], ["NOTES", "NOTENO", "TEXT"]) {
  my ($name, $number, $memo) = @$t;
  my $table = XBase->new("$where/$name.DBF") or die XBase->errstr;
  my $n = 0;
  for my $text ("first order", "two lines\nof remarks", $long) {
    $table->set_record_hash($n, $number => $n + 1, $memo => $text) or die $table->errstr;
    $n++;
  }
  $table->close;
}
PL

read_dbfread() {
  $python - "$1" "$2" "$3" <<'PY'
import sys, dbfread
path, number, memo = sys.argv[1], sys.argv[2].upper(), sys.argv[3].upper()
for r in dbfread.DBF(path):
    print(f"{int(r[number])}|{r[memo]}".replace("\r\n", "\\n").replace("\n", "\\n"))
PY
}
read_dbf() {
  $python - "$1" "$2" "$3" <<'PY'
import sys, dbf
table = dbf.Table(sys.argv[1])
table.open(dbf.READ_ONLY)
for r in table:
    print(f"{int(r[sys.argv[2].lower()])}|{r[sys.argv[3].lower()]}".replace("\r\n", "\\n").replace("\n", "\\n"))
table.close()
PY
}
read_xbase() {
  perl -MXBase -e '
    my $t = XBase->new($ARGV[0]) or die XBase->errstr;
    for my $i (0 .. $t->last_record) {
      my %r = $t->get_record_as_hash($i);
      (my $m = $r{$ARGV[2]}) =~ s/\r?\n/\\n/g;
      print int($r{$ARGV[1]}), "|$m\n";
    }' "$1" "$2" "$3"
}

for t in "ORDERS ORDERNO REMARKS" "NOTES NOTENO TEXT"; do
  set -- $t
  for reader in "dbfread dbf" "xbase dbf" "dbf xbase" "dbfread xbase"; do
    set -- $t $reader
    got=$(read_$4 "$5/$1.DBF" "$2" "$3")
    [ "$got" = "$expected" ] || fail "$1 filled by $5, read by $4:
$got"
  done
done
echo ok
