#!/usr/bin/env bash
# Real-time playback through a real sound server on a machine without sound hardware: a private
# PipeWire with WirePlumber and a null sink at 44100 Hz, which paces the stream like a sound card.
# The ALSA client goes through pipewire-alsa, with a file plugin in front capturing what is played.
# Checks: no underrun (also with the other core busy), the capture equals the offline render, a
# forced gap is counted as an underrun, and a server that stops makes the player give up with status 1.
# The whole built-in song plays once, with the other core busy; the quiet run and the player itself
# play its first 40 seconds, so that the stage does not spend three times the song's length.
# Prints the longest block render against the block's 250 ms (with the median and the 99th
# percentile of all blocks), the underruns and the CPU use (the whole process's, and the
# rendering's part of it).
# Usage: tests/audio/pipewire_realtime_test.sh
set -uo pipefail
source "$(dirname "$0")/test_lib.sh"

if [ "${1:-}" != "--in-session" ]; then
  ensure_packages pipewire pipewire-bin pipewire-alsa wireplumber dbus-daemon
  build_native pellowin stream_song render_reference write_test_song
  exec timeout 1800 dbus-run-session -- bash "$0" --in-session "$build"
fi
build=$2

work=$(mktemp -d)
server_pids=()
busy_pid=
cleanup() {
  [ -n "$busy_pid" ] && kill "$busy_pid" 2>/dev/null
  local pid
  for pid in "${server_pids[@]}"; do kill -CONT "$pid" 2>/dev/null; kill "$pid" 2>/dev/null; done
  for pid in "${server_pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME/pipewire/pipewire.conf.d"
chmod 700 "$XDG_RUNTIME_DIR"
cat >"$XDG_CONFIG_HOME/pipewire/pipewire.conf.d/pellowin-null-sink.conf" <<'CONF'
context.properties = {
    default.clock.rate          = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    {   factory = adapter
        args = {
            factory.name     = support.null-audio-sink
            node.name        = pellowin-null-sink
            node.description = "Pellowin test sink"
            media.class      = Audio/Sink
            audio.rate       = 44100
            audio.channels   = 2
            audio.position   = [ FL FR ]
            object.linger    = true
        }
    }
]
CONF

pipewire >"$work/pipewire.log" 2>&1 &
pipewire_pid=$!
server_pids+=("$pipewire_pid")
for _ in $(seq 100); do [ -S "$XDG_RUNTIME_DIR/pipewire-0" ] && break; sleep 0.1; done
# A server that cannot even start here is this machine's limit, not the player's: say so and
# skip. Once the server runs, everything after (the sink, the stream, the player) must work.
if ! kill -0 "$pipewire_pid" 2>/dev/null || [ ! -S "$XDG_RUNTIME_DIR/pipewire-0" ]; then
  cat "$work/pipewire.log"
  skip_reason="this machine cannot run a PipeWire server: $(tail -n 2 "$work/pipewire.log" | tr '\n' ' ')"
  echo "!! $skip_reason"
  skip "real-time playback through PipeWire: every check"
  finish pipewire_realtime
  exit
fi
wireplumber >"$work/wireplumber.log" 2>&1 &
server_pids+=("$!")
sink_ready() { pw-metadata -n default 0 default.audio.sink 2>/dev/null | grep -q pellowin-null-sink; }
for _ in $(seq 150); do sink_ready && break; sleep 0.1; done
if ! sink_ready; then
  cat "$work/pipewire.log" "$work/wireplumber.log"
  echo "FAIL: the null sink did not become the default sink"
  exit 1
fi

alsa_file_config "$work/asound.conf" "$work/capture.raw" "type pipewire"
export ALSA_CONFIG_PATH=$work/asound.conf

# is_prefix FILE SECONDS: FILE holds at least SECONDS of audio and is the start of the offline render.
is_prefix() {
  local size
  size=$(stat -c %s "$1")
  [ "$size" -ge $(($2 * 44100 * 4)) ] && cmp -s -n "$size" "$1" "$work/reference.raw"
}

# field NAME: a value from the last stream_song report.
field() { sed -E "s/.*\\b$1=([-0-9.]+).*/\\1/" <<<"$report"; }

# stream NAME ARGS...: plays through stream_song; report in $report, status in $status.
stream() {
  local name=$1
  shift
  rm -f "$work/capture.raw"
  report=$(timeout 900 "$build/stream_song" "$@" 2>"$work/$name.err")
  status=$?
  echo "  $name: $report"
}

# A short song.
"$build/write_test_song" "$work/short.synp" 40 2
"$build/render_reference" "$work/short_reference.raw" "$work/short.synp" >/dev/null
stream short --song "$work/short.synp"
check "short song: status 0" [ "$status" -eq 0 ]
check "short song: no underrun" [ "$(field underruns)" = 0 ]
check "short song: paced in real time ($(field wall_s) s for 8.0 s of audio)" \
  awk -v w="$(field wall_s)" 'BEGIN { exit !(w >= 7.9) }'
check "short song: the capture is the offline render" cmp -s "$work/short_reference.raw" "$work/capture.raw"

# The built-in song's first 40 seconds on a quiet machine.
"$build/render_reference" "$work/reference.raw" >/dev/null
stream built_in_quiet --seconds 40
check "built-in song, quiet: status 0" [ "$status" -eq 0 ]
check "built-in song, quiet: no underrun" [ "$(field underruns)" = 0 ]
check "built-in song, quiet: the capture is the offline render's first 40 s" is_prefix "$work/capture.raw" 40
echo "  performance, quiet, first 40 s: longest block render $(field longest_render_ms) ms of $(field block_ms) ms" \
  "(block $(field longest_block); median $(field median_render_ms) ms, 99th percentile $(field p99_render_ms) ms)," \
  "underruns $(field underruns), CPU $(field cpu_percent) % (rendering $(field render_cpu_percent) %)"

# The whole song with the machine's other core kept busy: the performance figures.
bash -c 'while :; do :; done' &
busy_pid=$!
stream built_in_loaded
kill "$busy_pid"
wait "$busy_pid" 2>/dev/null
busy_pid=
check "built-in song, other core busy: status 0" [ "$status" -eq 0 ]
check "built-in song, other core busy: no underrun" [ "$(field underruns)" = 0 ]
check "built-in song, other core busy: the capture is the offline render" \
  cmp -s "$work/reference.raw" "$work/capture.raw"
echo "  performance, other core busy: longest block render $(field longest_render_ms) ms" \
  "(block $(field longest_block); median $(field median_render_ms) ms, 99th percentile $(field p99_render_ms) ms)," \
  "underruns $(field underruns), CPU $(field cpu_percent) % (rendering $(field render_cpu_percent) %)"

# A renderer that falls 1.5 s behind must show up as an underrun, and nothing is lost from the stream.
stream forced_gap --song "$work/short.synp" --pause-after 3 1500
check "a 1.5 s gap after block 3 is counted as an underrun" [ "$(field underruns)" -ge 1 ]
check "after the gap the capture is still the offline render" cmp -s "$work/short_reference.raw" "$work/capture.raw"

# The player itself for 45 seconds (the whole song has played above); then with the server stopped half-way.
rm -f "$work/capture.raw"
timeout 45 "$build/pellowin" >"$work/player.out" 2>"$work/player.err"
status=$?
check "pellowin through PipeWire: still playing after 45 s (status $status from the timeout)" [ "$status" -eq 124 ]
check "pellowin through PipeWire: the capture is the offline render's start" is_prefix "$work/capture.raw" 40

(sleep 2 && kill -STOP "$pipewire_pid") &
stopper=$!
started=$(date +%s%N)
timeout 60 "$build/pellowin" >"$work/player.out" 2>"$work/player.err"
status=$?
elapsed_ms=$((($(date +%s%N) - started) / 1000000))
wait "$stopper"
kill -CONT "$pipewire_pid"
echo "  stalled server: status $status after $elapsed_ms ms: $(cat "$work/player.err")"
check "a stopped server makes the player give up with status 1" [ "$status" -eq 1 ]
check "within the queued audio and the 3 s margin (${elapsed_ms} ms)" [ "$elapsed_ms" -lt 7000 ]
check "and say so in one line" grep -q '^pellowin: the audio device stopped playing' "$work/player.err"

finish pipewire_realtime
