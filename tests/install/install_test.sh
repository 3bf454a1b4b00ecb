#!/usr/bin/env bash
# make install into a temporary prefix, then the examples against that tree:
# the C and C++ programs built with the commands of docs/client.md and with
# the CMake package, the Python one speaking the frames itself, each run
# under the installed kelm. DESTDIR stages an install for another prefix.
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
for f in bin/kelm bin/kv bin/xstruc bin/ixsh bin/ixcheck bin/sydict lib/libkorvan-client.so \
         lib/libkorvan-client.a lib/pkgconfig/korvan-client.pc \
         lib/cmake/KorvanClient/KorvanClientConfig.cmake \
         include/korvan/applib/client/ix_client_c.h include/korvan/applib/client/ix_client.h; do
  [ -e "$prefix/$f" ] || { echo "make install left out $f"; exit 1; }
done

export PATH=$prefix/bin:$PATH PKG_CONFIG_PATH=$prefix/lib/pkgconfig
unset KELM_SOCKET LD_LIBRARY_PATH
export XDG_RUNTIME_DIR=$dir
banner=$'KELM Indexed File Routine - Version 5.00\r\nSingle User Mode\r\n'
want="BAKER has record 3
ABBOTT 2
BAKER 3
CARTER 1"

# Runs PROGRAM... under the installed kelm in a fresh directory and checks
# what it printed.
check() {
  local what=$1; shift
  local work=$dir/run-$what
  mkdir "$work"
  local out
  out=$(cd "$work" && kelm "$@")
  if [ "$out" != "$banner$want" ]; then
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
check python /usr/bin/python3 "$src/examples/client.py"

# Without a service a program says so and fails.
if "$dir/client_c" 2> "$dir/err"; then echo "client_c without kelm succeeded"; exit 1; fi
grep -q "run this program under kelm" "$dir/err"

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
