#!/usr/bin/env bash
# The 32-bit Windows build, cross-built with MinGW-w64 and run headless under wine: wine's winmm
# plays into the same kind of ALSA capture file, and the captured stream is compared with the
# Linux build's offline render of the same song.
# On a machine that cannot execute 32-bit programs the Windows build and the checks that need no
# execution still run; every run under wine is reported as skipped, with the reason.
# Usage: tests/driver/wine_smoke_test.sh
# PELLOWIN_WINE_MAX_DIFFERING: how many samples may differ from the Linux render (default 0).
# PELLOWIN_I386_LOADER: the 32-bit program probed for execution (default /lib/ld-linux.so.2).
set -uo pipefail
source "$(dirname "$0")/../audio/test_lib.sh"

max_differing=${PELLOWIN_WINE_MAX_DIFFERING:-0}

dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
ensure_packages g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386
build_native render_reference compare_capture write_test_song

win=${WIN_BUILD_DIR:-$root/build-win32}
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! cmake --build "$win" -j"$(nproc)" --target pellowin stream_song synp >"$win/build.log" 2>&1; then
  cat "$win/build.log"
  echo "FAIL: the Windows build"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

check "the .exe needs no MinGW DLLs" \
  bash -c "! i686-w64-mingw32-objdump -p '$win/pellowin.exe' | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'"
# With -mfpmath=sse the synthesizer's arithmetic is SSE; x87 would round through 80 bits.
# (fabs and fchs only flip a sign bit and round nothing, so they do not count.)
x87=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "$win/libsynth.a" |
  awk '{print $2}' | grep -cE '^f(add|sub|subr|mul|div|divr|sqrt|sin|cos|sincos|prem|prem1|scale|rndint|patan|ptan|yl2x|f2xm1|iadd|isub|imul|idiv)[lsp]?$')
check "no x87 arithmetic in the Windows synthesizer ($x87 instructions)" [ "$x87" -eq 0 ]

skip_reason=$(i386_exec_problem "${PELLOWIN_I386_LOADER:-/lib/ld-linux.so.2}")
if [ -n "$skip_reason" ]; then
  echo "!! $skip_reason: the runs under wine are skipped"
  for name in "pellowin.exe exits with status 0" "pellowin.exe prints the banner first" \
    "pellowin.exe reports no error" "player: whole song captured" "player: no sample differs from the Linux render" \
    "player: only silence after the song" "synp.exe renders the built-in song" "synp.exe render: all samples" \
    "synp.exe render: no sample differs from the Linux render" "a song shorter than one block plays to its end" \
    "short: whole song captured" "short: no sample differs from the Linux render" "short: only silence after the song"; do
    skip "$name"
  done
  finish wine_smoke
  exit
fi

# A fresh, headless 32-bit prefix; no desktop, no Mono or Gecko prompts.
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
timeout 300 wineboot -i >/dev/null 2>&1

# run_wine NAME EXE ARGS...: plays into $work/NAME.raw; status in $status, output in $work/NAME.{out,err}.
run_wine() {
  local name=$1
  shift
  alsa_file_config "$work/$name.conf" "$work/$name.raw" "type null"
  ALSA_CONFIG_PATH=$work/$name.conf timeout 900 wine "$@" >"$work/$name.out" 2>"$work/$name.err"
  status=$?
}

# compare NAME REFERENCE [--skip-silent-frames]: the capture holds the reference from its first byte
# and only silence after.
compare() {
  local result
  result=$("$build/compare_capture" "$2" "$work/$1.raw" ${3:-})
  echo "  $1: $result"
  local differing trailing captured reference
  differing=$(sed -E 's/.*differing_samples=([0-9]+).*/\1/' <<<"$result")
  trailing=$(sed -E 's/.*trailing_nonzero_samples=([0-9]+).*/\1/' <<<"$result")
  captured=$(sed -E 's/.*captured_samples=([0-9]+).*/\1/' <<<"$result")
  reference=$(sed -E 's/.*reference_samples=([0-9]+).*/\1/' <<<"$result")
  check "$1: whole song captured ($captured of $reference samples, the rest wine's padding)" [ "$captured" -ge "$reference" ]
  check "$1: $differing samples differ from the Linux render (allowed $max_differing)" [ "$differing" -le "$max_differing" ]
  check "$1: only silence after the song" [ "$trailing" -eq 0 ]
}

run_wine player "$win/pellowin.exe"
"$build/render_reference" "$work/reference.raw" >/dev/null
check "pellowin.exe exits with status 0" [ "$status" -eq 0 ]
check "pellowin.exe prints the banner first (CRLF line ends)" \
  [ "$(tr -d '\r' <"$work/player.out"; echo x)" = "$banner_lines"$'\n'x ]
check "pellowin.exe reports no error" bash -c "! grep -q '^pellowin:' '$work/player.err'"
# Wine's winmm mixes into an unpaced null device: whenever our next block is not queued yet it
# writes silence, so the long song's capture has silent gaps. Every sounding frame must still
# arrive in order and unchanged.
compare player "$work/reference.raw" --skip-silent-frames

# The Windows synthesizer sample for sample, without a device in between: synp.exe's render of
# the built-in song against the Linux render.
timeout 900 wine "$win/synp.exe" render -q -o "Z:${work//\//\\}\\windows.raw" >/dev/null 2>"$work/synp.err"
check "synp.exe renders the built-in song (status $?)" [ -s "$work/windows.raw" ]
result=$("$build/compare_capture" "$work/reference.raw" "$work/windows.raw")
echo "  synp.exe render: $result"
differing=$(sed -E 's/.*differing_samples=([0-9]+).*/\1/' <<<"$result")
captured=$(sed -E 's/.*captured_samples=([0-9]+).*/\1/' <<<"$result")
reference=$(sed -E 's/.*reference_samples=([0-9]+).*/\1/' <<<"$result")
check "synp.exe render: all $reference samples" [ "$captured" -eq "$reference" ]
check "synp.exe render: $differing samples differ from the Linux render (allowed $max_differing)" \
  [ "$differing" -le "$max_differing" ]

# Shorter than one block: the second buffer is never queued and must still count as played.
"$build/write_test_song" "$work/short.synp" 1300 2
"$build/render_reference" "$work/short_reference.raw" "$work/short.synp" >/dev/null
run_wine short "$win/stream_song.exe" --song "Z:${work//\//\\}\\short.synp"
check "a song shorter than one block plays to its end (status $status)" [ "$status" -eq 0 ]
compare short "$work/short_reference.raw"

finish wine_smoke
