#!/usr/bin/env bash
# make install into a temporary prefix: what it lays out (stripped programs,
# manual pages, the defaults, the documents, the client's headers under
# include/korvan/ alone, a client library without the library's state), then the examples against that tree: the C and C++
# programs, which use the codes by name and their texts, built with the
# commands of docs/client.md and with the CMake package, the Python one
# speaking the frames itself, each run under the installed kelm. DESTDIR
# stages an install for another prefix.
#   install_test.sh SOURCE_DIR BUILD_DIR [COMPILER_FLAGS]
# COMPILER_FLAGS go to every compile of an example (the sanitizer build's
# library needs its programs built with the sanitizers too).
set -euo pipefail
src=$1 build=$2 flags=${3:-}
unset MAKEFLAGS MFLAGS MAKELEVEL  # the make that runs the tests is not this one's
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap '[[ $- != *e* ]] || echo "${BASH_SOURCE[0]}:$LINENO: failed: $BASH_COMMAND" >&2' ERR

prefix=$dir/prefix
make -s -C "$src" install BUILD="$build" PREFIX="$prefix" > "$dir/install.log"
programs="kelm kv xstruc ixsh ixcheck sydict"
for f in lib/libkorvan-client.so lib/libkorvan-client.a lib/pkgconfig/korvan-client.pc \
         lib/cmake/KorvanClient/KorvanClientConfig.cmake share/doc/korvan/README.md \
         share/doc/korvan/docs/client.md share/doc/korvan/docs/wire.md; do
  [ -e "$prefix/$f" ] || { echo "make install left out $f"; exit 1; }
done
for program in $programs; do
  [ -x "$prefix/bin/$program" ] || { echo "make install left out bin/$program"; exit 1; }
  [ -s "$prefix/share/man/man1/$program.1.gz" ] || { echo "no manual page of $program"; exit 1; }
done
# Installed programs and the shared library carry no debug sections.
for f in $programs; do
  if readelf -S --wide "$prefix/bin/$f" | grep -q '\.debug_'; then
    echo "bin/$f is installed with debug sections"; exit 1
  fi
done
if readelf -S --wide "$prefix/lib/libkorvan-client.so" | grep -q '\.debug_'; then
  echo "libkorvan-client.so is installed with debug sections"; exit 1
fi
# The client keeps none of the library's screen, keyboard or file state: the
# only variables of the project that it defines are the client's own.
state=$(nm -DC --defined-only "$prefix/lib/libkorvan-client.so" |
  awk '$2 ~ /^[BD]$/ && $3 ~ /^korvan::/ {print substr($0, index($0, $3))}' | paste -sd ' ')
[ "$state" = "korvan::applib::client_variables" ] ||
  { echo "libkorvan-client.so defines the variables: $state"; exit 1; }
for f in dbstruct/defaults/TABLE.KYS dbstruct/defaults/KORVAN.CFG tools/sydict/examples/demo.toml; do
  cmp -s "$src/$f" "$prefix/share/korvan/$(basename "$f")" ||
    { echo "share/korvan/$(basename "$f") is not $f"; exit 1; }
done
# The client's headers, and nothing else, under include/korvan/, found with
# -I PREFIX/include.
headers=$(cd "$prefix/include" && find . -type f | sort | paste -sd ' ')
[ "$headers" = "./korvan/client.h ./korvan/client.hpp ./korvan/request.h" ] ||
  { echo "installed headers: $headers"; exit 1; }

export PATH=$prefix/bin:$PATH PKG_CONFIG_PATH=$prefix/lib/pkgconfig
unset KELM_SOCKET LD_LIBRARY_PATH
export XDG_RUNTIME_DIR=$dir
cflags=$(pkg-config --cflags korvan-client)
[ "${cflags% }" = "-I$prefix/include" ] || { echo "pkg-config --cflags: $cflags"; exit 1; }
banner=$'KELM Indexed File Routine - Version 5.00\r\nSingle User Mode\r\n'
# What the C and C++ programs print; the Python one prints no miss.
keys="ABBOTT 2
BAKER 3
CARTER 1"
want="BAKER has record 3
DAVIS: Key not found
$keys"

# Runs PROGRAM... under the installed kelm in a fresh directory and checks
# what it printed (`want`, or EXPECTED as the first word if it is given so:
# expect=TEXT).
check() {
  local what=$1; shift
  local expected=$want
  case $1 in expect=*) expected=${1#expect=}; shift ;; esac
  local work=$dir/run-$what
  mkdir "$work"
  local out
  out=$(cd "$work" && kelm "$@")
  if [ "$out" != "$banner$expected" ]; then
    echo "$what printed:"; printf '%s\n' "$out"; exit 1
  fi
}

cd "$dir"
# shellcheck disable=SC2086 # the flags and pkg-config's output are words
cc $flags "$src/examples/client.c" $(pkg-config --cflags --libs korvan-client) -o client_c
# shellcheck disable=SC2086
c++ $flags "$src/examples/client.cpp" $(pkg-config --cflags --libs korvan-client) -o client_cpp
check c "$dir/client_c"
check cpp "$dir/client_cpp"
check python "expect=BAKER has record 3
$keys" /usr/bin/python3 "$src/examples/client.py"

# Without a service a program says so and fails.
if "$dir/client_c" 2> "$dir/err"; then echo "client_c without kelm succeeded"; exit 1; fi
grep -q "run this program under kelm" "$dir/err"
grep -qx "create: KELM service not reachable (error code -1)" "$dir/err"

cmake -S "$src/examples" -B "$dir/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" > "$dir/cmake.log"
cmake --build "$dir/cmake-build" > "$dir/cmake-build.log"
for program in client_c client_cpp client_c_static; do
  check "cmake-$program" "$dir/cmake-build/$program"
done

# DESTDIR: the files go below it, the pkg-config file names the prefix.
make -s -C "$src" install BUILD="$build" PREFIX=/opt/korvan DESTDIR="$dir/stage" \
  > "$dir/stage.log"
[ -x "$dir/stage/opt/korvan/bin/kelm" ]
grep -qx 'prefix=/opt/korvan' "$dir/stage/opt/korvan/lib/pkgconfig/korvan-client.pc"
echo ok
