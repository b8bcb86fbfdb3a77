#!/usr/bin/env bash
# The Linux player on a real ALSA client path, without sound hardware: ALSA's "default" device is
# routed into a file, and the bytes the player played must be the offline render, byte for byte.
# Then a "default" device that does not open: one error line and exit status 1.
# Usage: tests/driver/alsa_capture_test.sh [BUILD_DIR]   (without it: installs, builds into build/)
set -uo pipefail
source "$(dirname "$0")/../audio/test_lib.sh"

if [ $# -ge 1 ]; then
  build=$1
else
  build_native pellowin render_reference
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only this file is read: nothing of the system's ALSA configuration takes part.
alsa_file_config "$work/capture.conf" "$work/capture.raw" "type null"
ALSA_CONFIG_PATH=$work/capture.conf timeout 900 "$build/pellowin" >"$work/out.txt" 2>"$work/err.txt"
status=$?
"$build/render_reference" "$work/reference.raw" >/dev/null

check "player exits with status 0" [ "$status" -eq 0 ]
check "the banner is the player's whole standard output" [ "$(cat "$work/out.txt"; echo x)" = "$banner_lines"$'\n'x ]
check "nothing on standard error" [ ! -s "$work/err.txt" ]
check "the captured bytes are the offline render ($(stat -c %s "$work/reference.raw") bytes)" \
  cmp "$work/reference.raw" "$work/capture.raw"

# A sound card that is not there.
printf 'pcm.!default { type hw card 31 device 0 }\n' >"$work/none.conf"
ALSA_CONFIG_PATH=$work/none.conf timeout 60 "$build/pellowin" >"$work/out.txt" 2>"$work/err.txt"
status=$?
err=$(cat "$work/err.txt")
one_error_line() {
  [ "$(wc -l <"$work/err.txt")" -eq 1 ] &&
    [[ $err == "pellowin: cannot open the audio output device ("*"No such file or directory"*"synp render"* ]]
}
check "without a device the player exits with status 1" [ "$status" -eq 1 ]
check "the banner still comes first" [ "$(cat "$work/out.txt"; echo x)" = "$banner_lines"$'\n'x ]
check "one error line naming the device's reason and synp render" one_error_line
echo "  $err"

finish alsa_capture
