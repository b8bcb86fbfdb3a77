# Shared by the device test scripts: Debian packages, builds, and PASS/FAIL counting. Source it.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
passed=0
failed=0

# check NAME COMMAND...: runs the command and counts it as passed when it succeeds.
check() {
  local name=$1
  shift
  if "$@"; then
    echo "PASS: $name"
    passed=$((passed + 1))
  else
    echo "FAIL: $name"
    failed=$((failed + 1))
  fi
}

# finish LABEL: the closing count; fails when any check failed.
finish() {
  echo "$1: $passed passed, $failed failed"
  [ "$failed" -eq 0 ] && [ "$passed" -gt 0 ]
}

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# ensure_packages PACKAGE...: installs those that are missing (apt-get update first).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

# build_native TARGET...: configures and builds the native tree (BUILD_DIR, default build/); sets $build.
build_native() {
  bash "$root/scripts/install-deps"
  build=${BUILD_DIR:-$root/build}
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"$(nproc)" --target "$@" >/dev/null
}

# alsa_file_config FILE CAPTURE SLAVE: an ALSA configuration whose only device,
# "default", writes everything played into CAPTURE and hands it on to SLAVE.
alsa_file_config() {
  printf 'pcm.!default { type file slave { pcm { %s } } file "%s" format "raw" }\n' "$3" "$2" >"$1"
}

# The banner as the player prints it: five lines, the last one empty.
banner_lines=$'\n Pellowin\n Darvek / Tollmire\n Quorvale 2010\n'
