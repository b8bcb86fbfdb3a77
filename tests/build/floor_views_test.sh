#!/usr/bin/env bash
# The floors hold: each floor's view of src/ compiles a header of its own floor and refuses one of
# the floor above with "No such file". Usage: floor_views_test.sh BUILD_DIR CXX
set -uo pipefail
build=$1
cxx=$2
failed=0
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT

# floor view, a header of that floor, a header of the floor above it
cases=(
  "common common/numeric.h dsp/biquad.h"
  "dsp dsp/envelope.h units/unit.h"
  "units units/unit_graph.h song/song.h"
  "units effects/effect.h song/song.h"
  "song song/song.h sequencer/render_cycle.h"
  "sequencer sequencer/render_cycle.h synp/song_file.h"
  "capi sequencer/render_cycle.h synp/song_file.h"
)
compile() {  # compile VIEW HEADER: prints the compiler's messages, status as the compiler's
  printf '#include "%s"\n' "$2" >"$probe/probe.cpp"
  "$cxx" -std=c++20 -fsyntax-only -I "$build/floors/$1" "$probe/probe.cpp" 2>&1
}
for c in "${cases[@]}"; do
  read -r view own above <<<"$c"
  if ! out=$(compile "$view" "$own"); then
    echo "FAIL: the $view floor does not compile its own $own:"
    echo "$out"
    failed=$((failed + 1))
  fi
  out=$(compile "$view" "$above")
  if [ $? -eq 0 ] || ! grep -q "No such file" <<<"$out"; then
    echo "FAIL: the $view floor sees $above, a floor above it:"
    echo "$out"
    failed=$((failed + 1))
  else
    echo "PASS: the $view floor compiles $own and refuses $above"
  fi
done
[ "$failed" -eq 0 ]
