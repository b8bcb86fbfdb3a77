#!/usr/bin/env bash
# libpellowin as its users get it: installed into a temporary prefix, a C program built with cc and
# pkg-config against the shared library, a C++ one with find_package against the static one; what they
# render must be synp render's bytes. The shared library must export exactly the header's functions.
# Usage: tests/capi/install_test.sh BUILD_DIR [sanitized]
#   sanitized: the libraries carry ASan and UBSan, so the programs are built with them too, and
#   the whole-song comparison is left out (too slow there).
set -uo pipefail
source "$(dirname "$0")/../audio/test_lib.sh"
build=$(cd "$1" && pwd)
sanitized=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=()
[ "$sanitized" = sanitized ] && flags=(-fsanitize=address,undefined)

prefix=$work/prefix
check "cmake --install into a fresh prefix" bash -c "cmake --install '$build' --prefix '$prefix' >/dev/null"
pc_file=$(find "$prefix" -name pellowin.pc | head -n 1)
export PKG_CONFIG_PATH=$(dirname "$pc_file")
check "pkg-config finds pellowin $(pkg-config --modversion pellowin 2>&1)" pkg-config --exists pellowin
libdir=$(pkg-config --variable=libdir pellowin)

# Exactly the functions that the header declares, nothing else.
pellowin_api_names() {
  sed -n 's/^PELLOWIN_API .*[ *]\(pellowin_[a-z_0-9]*\)(.*/\1/p' "$root/include/pellowin/pellowin.h" | sort
}
exported_names() { nm -D --defined-only "$libdir/libpellowin.so" | awk '{print $3}' | sort; }
check "the shared library's soname is libpellowin.so.1" \
  bash -c "readelf -d '$libdir/libpellowin.so' | grep -q 'Library soname: \[libpellowin.so.1\]'"
check "nm -D lists exactly the $(pellowin_api_names | wc -l) functions of the header" \
  diff <(pellowin_api_names) <(exported_names)

# shellcheck disable=SC2046
check "a C99 program builds with cc and pkg-config" \
  cc -std=c99 -Wall -Wextra -pedantic -Werror "${flags[@]}" "$root/tests/capi/programs/render_c.c" \
  -o "$work/render_c" $(pkg-config --cflags --libs pellowin) -Wl,-rpath,"$libdir"
check "the C program runs against the installed shared library" \
  bash -c "ldd '$work/render_c' | grep -q '$libdir/libpellowin.so.1'"

check "a C++ program builds with find_package(pellowin)" \
  bash -c "cmake -S '$root/tests/capi/consumer' -B '$work/consumer' -DCMAKE_PREFIX_PATH='$prefix' \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS='${flags[*]}' >/dev/null && cmake --build '$work/consumer' >/dev/null"

# A song file of the built-in song's bytes, and synp render's bytes to compare with.
"$build/synp" export -o "$work/song.synp"
frames=100000  # more than one round of the chunk sizes, which sum to 66293
"$build/synp" render "$work/song.synp" --frames $frames -o "$work/synp.raw" -q
check "the C program's chunks give synp render's first $frames frames" \
  bash -c "'$work/render_c' '$work/song.synp' $frames '$work/c.raw' && cmp '$work/synp.raw' '$work/c.raw'"
check "the C program renders the built-in song alike" \
  bash -c "'$work/render_c' builtin $frames '$work/c_builtin.raw' && cmp '$work/synp.raw' '$work/c_builtin.raw'"

if [ "$sanitized" = sanitized ]; then
  echo "SKIP: the whole-song comparison, too slow under the sanitizers"
  check "the C++ program gives synp render's first $frames frames" \
    bash -c "'$work/consumer/render_cpp' $frames '$work/cpp.raw' && cmp '$work/synp.raw' '$work/cpp.raw'"
else
  "$build/synp" render -o "$work/synp_all.raw" -q
  check "the C++ program gives synp render's whole song ($(stat -c %s "$work/synp_all.raw") bytes)" \
    bash -c "'$work/consumer/render_cpp' 0 '$work/cpp.raw' && cmp '$work/synp_all.raw' '$work/cpp.raw'"
fi
finish "libpellowin install"
