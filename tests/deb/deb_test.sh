#!/usr/bin/env bash
# The Debian package as make deb makes it (CPack, into a temporary folder):
# its control data (dependencies from dpkg-shlibdeps, the library's shlibs),
# the files it installs, and its programs run from the package unpacked with
# dpkg-deb -x: kelm serving ixsh, kv, sydict on the shipped demo dictionary,
# a manual page, and the C example built with the package's pkg-config file.
#   deb_test.sh SOURCE_DIR BUILD_DIR [COMPILER_FLAGS]
set -euo pipefail
src=$1 build=$2 flags=${3:-}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
trap '[[ $- != *e* ]] || echo "${BASH_SOURCE[0]}:$LINENO: failed: $BASH_COMMAND" >&2' ERR

cpack -G DEB -B "$dir/out" --config "$build/CPackConfig.cmake" > "$dir/cpack.log" 2>&1 ||
  { cat "$dir/cpack.log"; exit 1; }
debs=("$dir"/out/korvan_*_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "no korvan_*.deb: ${debs[*]}"; exit 1; }
deb=${debs[0]}

dpkg-deb -f "$deb" Package Depends > "$dir/control"
grep -qx 'Package: korvan' "$dir/control"
for library in libc6 libstdc++6 libncursesw6 libedit2; do
  grep -q "^Depends: .*\\b$library\\b" "$dir/control" ||
    { echo "Depends lacks $library:"; cat "$dir/control"; exit 1; }
done
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./shlibs | grep -qx 'libkorvan-client 0 korvan (= .*)'

# What the package installs: everything make install lays out, under /usr.
dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$' | sed 's|^\./||' | sort > "$dir/files"
want=(usr/bin/kelm usr/bin/kv usr/bin/xstruc usr/bin/ixsh usr/bin/ixcheck usr/bin/sydict
      usr/lib/libkorvan-client.so usr/lib/libkorvan-client.a usr/lib/pkgconfig/korvan-client.pc
      usr/lib/cmake/KorvanClient/KorvanClientConfig.cmake usr/include/korvan/client.h
      usr/include/korvan/client.hpp usr/include/korvan/request.h usr/share/korvan/TABLE.KYS
      usr/share/korvan/KORVAN.CFG usr/share/korvan/demo.toml usr/share/doc/korvan/README.md
      usr/share/doc/korvan/docs/kelm.md usr/share/doc/korvan/docs/client.md)
for program in kelm kv xstruc ixsh ixcheck sydict; do
  want+=("usr/share/man/man1/$program.1.gz")
done
for f in "${want[@]}"; do
  grep -qx "$f" "$dir/files" || { echo "the package lacks $f"; exit 1; }
done
if grep -v '^usr/' "$dir/files"; then echo "files outside /usr"; exit 1; fi

# The programs from the unpacked package.
root=$dir/root
dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
export XDG_RUNTIME_DIR=$dir LD_LIBRARY_PATH=$root/usr/lib
unset KELM_SOCKET
work=$dir/work
mkdir "$work"
cd "$work"
if readelf -S --wide "$bin/kelm" | grep -q '\.debug_'; then echo "kelm has debug sections"; exit 1; fi
"$bin/kelm" --version | grep -q '^kelm (KORVAN for Linux) '
out=$(printf 'fn=create file=NAMES.KYS len=6 dup=U\nfn=open ch=0\nfn=write-key key=BAKER rec=7\nfn=read-key key=BAKER\n' |
      "$bin/kelm" -q "$bin/ixsh")
[ "$out" = "err=0 ch=0 dup=U len=6 rec=0 key=hex:000000000000
err=0 ch=0 dup=U len=6 rec=0 key=hex:000000000000
err=0 ch=0 dup=U len=6 rec=7 key=hex:42414b455200
err=0 ch=0 dup=U len=6 rec=7 key=hex:42414b455200" ] || { echo "kelm ixsh printed:"; echo "$out"; exit 1; }
"$bin/ixcheck" NAMES.KYS > /dev/null
set +e; "$bin/kv" NOSUCH 2> /dev/null; got=$?; set -e
[ "$got" -eq 127 ] || { echo "kv NOSUCH exited $got"; exit 1; }
"$bin/sydict" build "$root/usr/share/korvan/demo.toml" DEMO.SY | grep -q '^DEMO.SY: [0-9]* keys'
"$bin/xstruc" --help | grep -q '^Usage: xstruc'
LC_ALL=C.UTF-8 man -l "$root/usr/share/man/man1/kelm.1.gz" 2>&1 | grep -q '^EXIT STATUS'

# The C example against the package's headers and library, found through its
# pkg-config file moved to where the package was unpacked.
# shellcheck disable=SC2046,SC2086 # the flags and pkg-config's output are words
cc $flags "$src/examples/client.c" \
  $(PKG_CONFIG_PATH=$root/usr/lib/pkgconfig pkg-config --define-prefix --cflags --libs korvan-client) \
  -o client_c
mkdir run && cd run
out=$("$bin/kelm" -q ../client_c)
[ "$out" = "BAKER has record 3
DAVIS: Key not found
ABBOTT 2
BAKER 3
CARTER 1" ] || { echo "client_c printed:"; echo "$out"; exit 1; }
echo ok
