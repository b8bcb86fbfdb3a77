#!/usr/bin/env bash
# The 32-bit Windows build, cross-built with MinGW-w64 and run headless under wine: wine's winmm
# plays into the same kind of ALSA capture file, and the captured stream is compared with the
# Linux build's offline render of the same song.
#
# Where this machine executes 32-bit programs, wine runs natively and every check takes the whole
# built-in song. Where the kernel refuses them (no ia32 emulation: "Exec format error"), the same
# 32-bit wine runs under qemu-i386, user-mode emulation that needs nothing from the kernel, and the
# slow whole-song runs give way to stretches of the song: synp.exe renders of the first 30 s and
# of a dense later passage, the player's run on a song of a few blocks, the error paths. Nothing
# is skipped either way. The test picks the way itself.
#
# Exit statuses are checked on both ways. Under qemu 7.2, a 32-bit wine process that has called
# waveOutOpen dies of "qemu: uncaught target signal 11" in about half of its exits after main has
# returned: a ten-line program that opens the wave mapper (or fails to, with no device) and returns
# does the same, one that starts a thread of its own or only counts the devices does not. On a busy
# machine wineserver also kills (137) a process whose exit under qemu takes over a second. So under
# emulation our programs run through wine's cmd, which echoes the exit status that wine recorded
# for them, and that is checked; the lost status of the wine process itself is named as the
# emulator's in its own EMULATOR line and in the closing line (status_check below).
#
# No wine or qemu process of this test outlives it: wineserver -k, then every process that still
# carries this test's WINEPREFIX is killed by its id, on every way out.
#
# Usage: tests/driver/wine_smoke_test.sh
# PELLOWIN_WINE_MAX_DIFFERING: how many samples may differ from the Linux render (default 0).
# PELLOWIN_I386_LOADER: the 32-bit program probed for execution (default /lib/ld-linux.so.2).
# PELLOWIN_WINE_MODE: native or emulated, instead of the probe's choice.
# PELLOWIN_WINE_WHOLE_SONG=1: under emulation too, synp.exe renders and pellowin.exe plays the
#   whole built-in song (about 10 minutes more on a busy 2-core machine).
set -uo pipefail
source "$(dirname "$0")/../audio/test_lib.sh"

max_differing=${PELLOWIN_WINE_MAX_DIFFERING:-0}
started=$SECONDS

# --- Which way wine runs here -------------------------------------------------------------------

mode=${PELLOWIN_WINE_MODE:-}
why_emulated=
if [ -z "$mode" ]; then
  why_emulated=$(i386_exec_problem "${PELLOWIN_I386_LOADER:-/lib/ld-linux.so.2}")
  # A qemu registered with binfmt_misc runs 32-bit programs too, but without what wine needs
  # under emulation (below): that is emulation all the same.
  if [ -z "$why_emulated" ] && grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then
    why_emulated="32-bit programs run here only through qemu's binfmt_misc handler"
  fi
  mode=native
  [ -n "$why_emulated" ] && mode=emulated
fi
whole_song=0
if [ "$mode" = native ] || [ "${PELLOWIN_WINE_WHOLE_SONG:-0}" = 1 ]; then whole_song=1; fi
case $mode in
  native) echo "== wine runs natively: the whole song" ;;
  emulated) echo "== wine under qemu-i386${why_emulated:+ ($why_emulated)}: stretches of the song$(
    [ "$whole_song" = 1 ] && echo ", and the whole song")" ;;
  *) echo "PELLOWIN_WINE_MODE must be native or emulated, not '$mode'"; exit 2 ;;
esac

dpkg --print-foreign-architectures | grep -qx i386 || as_root dpkg --add-architecture i386
packages=(g++-mingw-w64-i686 binutils-mingw-w64-i686 wine wine32:i386)
# Emulated: qemu-i386; wine64 for its wineserver, a native program that serves 32-bit wine as
# well; a 32-bit C compiler for the preloaded library.
[ "$mode" = emulated ] && packages+=(wine64 qemu-user gcc-i686-linux-gnu)
ensure_packages "${packages[@]}"
build_native render_reference compare_capture write_test_song synp

win=${WIN_BUILD_DIR:-$root/build-win32}
cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
if ! cmake --build "$win" -j"$(nproc)" --target pellowin stream_song synp play_song_file >"$win/build.log" 2>&1; then
  cat "$win/build.log"
  echo "FAIL: the Windows build"
  exit 1
fi

work=$(mktemp -d)
# qemu dumps the core of a crashed guest into the working folder; none is wanted.
ulimit -c 0
export WINEPREFIX=$work/prefix WINEARCH=win32 WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY

# --- Leaving nothing behind ---------------------------------------------------------------------

# The ids of the processes started with this test's WINEPREFIX: wine's own, qemu's, wineserver.
prefix_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] && continue
    grep -qzxF "WINEPREFIX=$WINEPREFIX" "$environ" 2>/dev/null && echo "$pid"
  done
}

# Ends this prefix's wine session: wineserver kills its clients and itself; whatever still
# carries the prefix a few seconds later is killed by its id.
stop_wine() {
  [ -n "${wineserver:-}" ] && timeout -k 5 20 "$wineserver" -k >/dev/null 2>&1
  local tries pids
  for tries in 1 2 3 4 5 6 7 8 9 10; do
    pids=$(prefix_processes)
    [ -z "$pids" ] && return 0
    [ "$tries" -ge 5 ] && kill -KILL $pids 2>/dev/null
    sleep 1
  done
  [ -z "$(prefix_processes)" ]
}

on_exit() {
  stop_wine
  rm -rf "$work"
}
trap on_exit EXIT
trap 'exit 130' INT TERM HUP

# --- Wine, natively or under qemu-i386 ----------------------------------------------------------

if [ "$mode" = native ]; then
  wine=wine
  wineserver=wineserver
  export WINEDLLOVERRIDES="mscoree,mshtml="
  limit=900
  whole_limit=900
  boot_limit=300
else
  # Wine starts every child process by running `wine` from the folder its loader sits in, so the
  # loader (a copy: wine finds that folder through the real path of the running program) sits
  # beside a `wine` that runs it under qemu-i386; the libraries and data are found relative to
  # that folder as in /usr. -R gives the guest its whole 4 GB address space up front, apart from
  # qemu's own mappings.
  # WINELOADERNOEXEC: no wine-preloader, which places itself at fixed host addresses.
  qemu_wine=$work/qemu-wine
  mkdir -p "$qemu_wine/lib/wine" "$qemu_wine/share"
  if ! i686-linux-gnu-gcc -shared -fPIC -O2 -Wall -Wextra -o "$qemu_wine/noreplace_mmap.so" \
    "$root/tests/driver/noreplace_mmap.c"; then
    echo "FAIL: the preloaded mapping library for qemu-i386"
    exit 1
  fi
  cp /usr/lib/wine/wine "$qemu_wine/lib/wine/wine-i386"
  ln -s /usr/lib/i386-linux-gnu "$qemu_wine/lib/i386-linux-gnu"
  ln -s /usr/share/wine "$qemu_wine/share/wine"
  ln -s /usr/lib/wine/wineserver64 "$qemu_wine/lib/wine/wineserver"
  cat >"$qemu_wine/lib/wine/wine" <<EOF
#!/bin/sh
exec qemu-i386 -R 0xffff0000 -E LD_PRELOAD=$qemu_wine/noreplace_mmap.so -E WINELOADERNOEXEC=1 \\
  -0 "$qemu_wine/lib/wine/wine" "$qemu_wine/lib/wine/wine-i386" "\$@"
EOF
  chmod +x "$qemu_wine/lib/wine/wine"
  wine=$qemu_wine/lib/wine/wine
  wineserver=$qemu_wine/lib/wine/wineserver
  # The session's helpers crash or hang under qemu 7.2 and none of them is needed headless:
  # the desktop (explorer), device and plug-and-play services, the debugger, the menu builder.
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe,winedbg.exe,explorer.exe,plugplay.exe,winedevice.exe,svchost.exe=d"
  # The longest run here takes about 80 s on a busy 2-core machine.
  limit=240
  whole_limit=1500
  boot_limit=150
fi

# The Windows path of a file under $work.
winpath() { echo "Z:${1//\//\\}"; }

# What the program's status is echoed after, when it is read through cmd (below).
status_marker=wine-exit-status=

# run_wine NAME LIMIT ALSA_SLAVE EXE ARGS...: runs EXE under wine with an ALSA "default" that
# captures into $work/NAME.raw; output in $work/NAME.{out,err}. $wine_status: the wine process's
# own exit status; timed_out=1 when LIMIT seconds ran out. $status: the program's exit status.
# Natively that is the wine process's. Under emulation the wine process's status is often lost
# after the program has ended (status_check), so a program of ours (a path ending in .exe) runs
# through wine's cmd, which echoes the exit status that wine recorded for it: the value its main
# returned, or the exception code it died of. The echoed line is taken out of NAME.out again.
run_wine() {
  local name=$1 seconds=$2 slave=$3
  shift 3
  run_name=$name
  via_cmd=0
  if [ "$mode" = emulated ] && [[ $1 == /*.exe ]]; then
    via_cmd=1
    local line arg
    line=$(winpath "$1")
    shift
    for arg in "$@"; do line+=" $arg"; done
    set -- cmd /c "$line & echo $status_marker%errorlevel%"
  fi
  alsa_file_config "$work/$name.conf" "$work/$name.raw" "$slave"
  local before=$SECONDS
  # In the background and waited for, so that a signal to the test ends it at once (bash holds
  # its traps until a foreground command returns).
  (cd "$work" && ALSA_CONFIG_PATH=$work/$name.conf exec timeout -k 10 "$seconds" "$wine" "$@" >"$work/$name.out" 2>"$work/$name.err") &
  wait $!
  wine_status=$?
  timed_out=0
  [ $((SECONDS - before)) -ge "$seconds" ] && timed_out=1
  status=$wine_status
  if [ "$via_cmd" = 1 ]; then
    status=$(tr -d '\r' <"$work/$name.out" | sed -n "s/^$status_marker//p" | tail -n 1)
    sed -i "/^$status_marker/d" "$work/$name.out"
    echo "  $name: exit status ${status:-not echoed} (wine's record; the wine process's $wine_status) after $((SECONDS - before)) s"
  else
    echo "  $name: exit status $status after $((SECONDS - before)) s"
  fi
  # A hung run can leave the session's wineserver or services wedged, and every later run with
  # them: the next run starts a fresh session (same prefix).
  if [ "$timed_out" = 1 ]; then
    echo "  $name: timed out; ending this wine session"
    stop_wine
  fi
}

emulator_lost=()    # runs whose wine process's status the emulator lost: "NAME (STATUS)"
emulator_reasons=() # what each such status meant, once each
emulator_hangs=     # fresh prefixes that hung

# lost_to_emulator NAME STATUS WHY
lost_to_emulator() {
  emulator_lost+=("$1 ($2)")
  local r
  for r in "${emulator_reasons[@]}"; do [ "$r" = "$2: $3" ] && return; done
  emulator_reasons+=("$2: $3")
}

# status_check NAME EXPECTED FAILED_BEFORE: the last run's exit status is EXPECTED.
# Under emulation the wine process's own status is lost in two ways that are the emulator's:
# - a signal with qemu's "uncaught target signal" on standard error: qemu 7.2 crashes in the exit
#   of a process that opened the wave mapper, ours or any other;
# - 137, SIGKILL: once a process has ended, wineserver checks for its unix process to be gone for
#   about a second and then kills it; qemu tearing down a process on a busy machine can take
#   longer (strace on wineserver shows its kill(pid, SIGKILL) for the very pid).
# A program of ours has its status checked from wine's record all the same. For a run without
# that record (wineboot), a status lost so is the emulator's only when the run did not time out
# and every check of its output passed (no failure since FAILED_BEFORE), and it is never counted
# as passed. Either way the loss is said loudly and named in the closing line.
status_check() {
  local name=$1 expected=$2 failed_before=$3 qemu_signal why=
  qemu_signal=$(tr -d '\r' <"$work/$run_name.err" | grep -m1 '^qemu: uncaught target signal')
  # cmd's own status is the last errorlevel, which its echo leaves as the program set it.
  if [ "$mode" = emulated ] && [ "$wine_status" -ne "$expected" ] && [ "$timed_out" = 0 ]; then
    if [ "$wine_status" -gt 128 ] && [ -n "$qemu_signal" ]; then
      why="${qemu_signal% - core dumped}"
    elif [ "$wine_status" -eq 137 ]; then
      why="SIGKILL from wineserver, qemu still tearing the process down a second after it ended"
    fi
  fi
  if [ "$via_cmd" = 1 ]; then
    check "$name: exit status $expected (was ${status:-not echoed}$([ "$timed_out" = 1 ] && echo "; timed out"))" \
      [ "$status" = "$expected" ]
    if [ -n "$why" ]; then
      echo "EMULATOR: $name: the wine process's own exit status $wine_status is lost ($why)"
      lost_to_emulator "$name" "$wine_status" "$why"
    elif [ "$wine_status" -ne "$expected" ] && [ "$timed_out" = 0 ]; then
      check "$name: the wine process exits with status $expected too (was $wine_status)" false
    fi
  elif [ -n "$why" ] && [ "$failed" -eq "$failed_before" ]; then
    echo "EMULATOR: $name: exit status $wine_status, not $expected, after complete and exact output ($why);" \
      "the status is lost, not counted as passed"
    lost_to_emulator "$name" "$wine_status" "$why"
  else
    check "$name: exit status $expected (was $status${qemu_signal:+; $qemu_signal}$([ "$timed_out" = 1 ] && echo "; timed out"))" \
      [ "$status" -eq "$expected" ]
  fi
}

field() { sed -E "s/.*$1=([0-9]+).*/\1/" <<<"$2"; }

# compare NAME REFERENCE [--skip-silent-frames]: the capture holds the reference from its first byte
# and only silence after.
compare() {
  local result
  result=$("$build/compare_capture" "$2" "$work/$1.raw" ${3:-} 2>&1)
  echo "  $1: $result"
  if [[ $result != *differing_samples=* ]]; then
    check "$1: a capture to compare" false
    return
  fi
  local differing trailing captured reference
  differing=$(field differing_samples "$result")
  trailing=$(field trailing_nonzero_samples "$result")
  captured=$(field captured_samples "$result")
  reference=$(field reference_samples "$result")
  check "$1: whole song captured ($captured of $reference samples, the rest wine's padding)" [ "$captured" -ge "$reference" ]
  check "$1: $differing samples differ from the Linux render (allowed $max_differing)" [ "$differing" -le "$max_differing" ]
  check "$1: only silence after the song" [ "$trailing" -eq 0 ]
}

# compare_render NAME REFERENCE: synp.exe's render $work/NAME.raw is the reference, sample for sample.
compare_render() {
  local result differing captured reference
  result=$("$build/compare_capture" "$2" "$work/$1.raw" 2>&1)
  echo "  $1: $result"
  if [[ $result != *differing_samples=* ]]; then
    check "$1: a render to compare" false
    return
  fi
  differing=$(field differing_samples "$result")
  captured=$(field captured_samples "$result")
  reference=$(field reference_samples "$result")
  check "$1: all $reference samples" [ "$captured" -eq "$reference" ]
  check "$1: $differing samples differ from the Linux render (allowed $max_differing)" [ "$differing" -le "$max_differing" ]
}

banner_first() { [ "$(tr -d '\r' <"$work/$1.out"; echo x)" = "$banner_lines"$'\n'x ]; }

# one_error_line NAME PATTERN: the run's only line of ours on standard error matches PATTERN.
one_error_line() {
  local ours
  ours=$(tr -d '\r' <"$work/$1.err" | grep '^pellowin:')
  echo "  $1: $ours"
  [ "$(grep -c '^pellowin:' <<<"$ours")" -eq 1 ] && [[ $ours == $2 ]]
}

# --- The build ----------------------------------------------------------------------------------

check "the .exe needs no MinGW DLLs" \
  bash -c "! i686-w64-mingw32-objdump -p '$win/pellowin.exe' | grep -iE 'DLL Name: (libstdc|libgcc|libwinpthread)'"
# With -mfpmath=sse the synthesizer's arithmetic is SSE; x87 would round through 80 bits.
# (fabs and fchs only flip a sign bit and round nothing, so they do not count.)
# The synthesizer is the floors' libraries below the front ends; a count over no code would pass.
synth_libs=()
for floor in common dsp units song sequencer; do synth_libs+=("$win/libpellowin_$floor.a"); done
check "the Windows synthesizer's five floor libraries are built" bash -c 'for f; do [ -f "$f" ] || exit 1; done' _ "${synth_libs[@]}"
synth_code=$(i686-w64-mingw32-objdump -d --no-show-raw-insn "${synth_libs[@]}" 2>/dev/null || true)
synth_instructions=$(grep -cE '^ +[0-9a-f]+:' <<<"$synth_code" || true)
check "the Windows synthesizer's code disassembles ($synth_instructions instructions)" [ "$synth_instructions" -gt 10000 ]
x87=$(awk '{print $2}' <<<"$synth_code" |
  grep -cE '^f(add|sub|subr|mul|div|divr|sqrt|sin|cos|sincos|prem|prem1|scale|rndint|patan|ptan|yl2x|f2xm1|iadd|isub|imul|idiv)[lsp]?$' || true)
check "no x87 arithmetic in the Windows synthesizer ($x87 instructions)" [ "$x87" -eq 0 ]

# --- A fresh, headless 32-bit prefix; no desktop, no Mono or Gecko prompts ------------------------

# Under qemu a fresh prefix now and then never finishes (2 of 14 here, on a busy machine): a thread
# of services.exe spins while rundll32 waits for the setup of wine.inf. That is wine's start-up, before any program of ours:
# the session is ended and the prefix made anew, at most three times, each said loudly.
boot_tries=0
while :; do
  boot_tries=$((boot_tries + 1))
  f0=$failed
  run_wine boot "$boot_limit" "type null" wineboot.exe -i
  [ "$timed_out" = 0 ] || [ "$boot_tries" -ge 3 ] && break
  echo "EMULATOR: wineboot hung in a fresh prefix (try $boot_tries of 3); making the prefix anew"
  rm -rf "$WINEPREFIX"
done
check "a fresh wine prefix" [ -d "$WINEPREFIX/drive_c/windows/system32" ]
status_check "wineboot" 0 "$f0"
[ "$boot_tries" -gt 1 ] && emulator_hangs="wineboot hung in $((boot_tries - 1)) fresh prefixes, made anew"

"$build/render_reference" "$work/reference.raw" >/dev/null

# --- The Windows synthesizer sample for sample, without a device in between ---------------------

# render NAME LIMIT SYNP-ARGS...: synp.exe render into $work/NAME.raw.
render() {
  local name=$1 seconds=$2
  shift 2
  run_wine "$name" "$seconds" "type null" "$win/synp.exe" render -q -o "$(winpath "$work/$name.raw")" "$@"
}

if [ "$whole_song" = 1 ]; then
  f0=$failed
  render synp_whole "$whole_limit"
  compare_render synp_whole "$work/reference.raw"
  status_check "synp.exe render of the built-in song" 0 "$f0"
fi

# The first 30 s, against the start of the whole song's render.
head -c $((30 * 44100 * 4)) "$work/reference.raw" >"$work/reference_30s.raw"
f0=$failed
render synp_first_30s "$limit" --frames $((30 * 44100))
compare_render synp_first_30s "$work/reference_30s.raw"
status_check "synp.exe render of the first 30 s" 0 "$f0"

# The densest passage (order positions 66 to 71, about 16 s), started there as if the song began
# there, against the Linux synp's render of the same.
"$build/synp" render -q --from 66 --to 71 -o "$work/reference_66_71.raw"
f0=$failed
render synp_66_71 "$limit" --from 66 --to 71
compare_render synp_66_71 "$work/reference_66_71.raw"
status_check "synp.exe render of positions 66 to 71" 0 "$f0"

# --- The player ---------------------------------------------------------------------------------

if [ "$whole_song" = 1 ]; then
  f0=$failed
  run_wine player "$whole_limit" "type null" "$win/pellowin.exe"
  check "pellowin.exe prints the banner first (CRLF line ends)" banner_first player
  check "pellowin.exe reports no error" bash -c "! grep -q '^pellowin:' '$work/player.err'"
  # Wine's winmm mixes into an unpaced null device: whenever our next block is not queued yet it
  # writes silence, so the long song's capture has silent gaps. Every sounding frame must still
  # arrive in order and unchanged.
  compare player "$work/reference.raw" --skip-silent-frames
  status_check "pellowin.exe" 0 "$f0"
fi

# The player's run sequence (banner, load, stream, wait for the last block, release) on a song of
# a little over four blocks: both buffers in turn, the last one short.
"$build/write_test_song" "$work/blocks.synp" 300 2
"$build/render_reference" "$work/blocks_reference.raw" "$work/blocks.synp" >/dev/null
f0=$failed
run_wine blocks "$limit" "type null" "$win/play_song_file.exe" "$(winpath "$work/blocks.synp")"
check "the player's run on a song of 5 blocks prints the banner first" banner_first blocks
check "the player's run on a song of 5 blocks reports no error" bash -c "! grep -q '^pellowin:' '$work/blocks.err'"
compare blocks "$work/blocks_reference.raw" --skip-silent-frames
status_check "play_song_file.exe" 0 "$f0"

# Shorter than one block: the second buffer is never queued and must still count as played.
"$build/write_test_song" "$work/short.synp" 1300 2
"$build/render_reference" "$work/short_reference.raw" "$work/short.synp" >/dev/null
f0=$failed
run_wine short "$limit" "type null" "$win/stream_song.exe" --song "$(winpath "$work/short.synp")"
compare short "$work/short_reference.raw"
status_check "a song shorter than one block plays to its end" 0 "$f0"

# --- The error paths ----------------------------------------------------------------------------

# A sound card that is not there: wine's driver offers no device, the wave mapper has none.
f0=$failed
run_wine no_device "$limit" "type hw card 31 device 0" "$win/pellowin.exe"
check "without a device pellowin.exe still prints the banner first" banner_first no_device
check "without a device: one error line naming the wave mapper's reason and synp render" \
  one_error_line no_device 'pellowin: cannot open the audio output device (wave mapper: '*'); `synp render` writes the song to a file instead'
status_check "pellowin.exe without a device" 1 "$f0"

# A song cut off in the middle of its first instrument.
head -c 40 "$work/short.synp" >"$work/cut.synp"
f0=$failed
run_wine bad_song "$limit" "type null" "$win/play_song_file.exe" "$(winpath "$work/cut.synp")"
check "a song that does not load: the banner first" banner_first bad_song
check "a song that does not load: one error line naming the byte" \
  one_error_line bad_song 'pellowin: cannot load the song: '*' at byte 40'
check "a song that does not load: nothing played" [ ! -s "$work/bad_song.raw" ]
status_check "play_song_file.exe on a song that does not load" 1 "$f0"

# --- Nothing left running -----------------------------------------------------------------------

check "no wine or qemu process of this test left running" stop_wine
echo "  wine ($mode) took $((SECONDS - started)) s"

if ((${#emulator_lost[@]})); then
  closing_note="the emulator's, not counted: ${#emulator_lost[@]} wine processes' own exit statuses lost: $(
    IFS=,
    echo "${emulator_lost[*]}"
  ) [$(
    IFS=';'
    echo "${emulator_reasons[*]}"
  )]"
fi
if [ -n "$emulator_hangs" ]; then closing_note+="${closing_note:+; }the emulator's: $emulator_hangs"; fi
finish wine_smoke
