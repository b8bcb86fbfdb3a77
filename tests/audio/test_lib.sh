# Shared by the device test scripts: Debian packages, builds, and PASS/FAIL counting. Source it.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
passed=0
failed=0
skipped=0
skip_reason=
closing_note=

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

# skip NAME: a check that this machine cannot run (the reason, in $skip_reason, is given by finish).
skip() {
  echo "SKIP: $1"
  skipped=$((skipped + 1))
}

# finish LABEL: the closing count; fails when any check failed. Skipped checks are named
# in the same line, loudly, with the reason; so is $closing_note, when a test sets one.
finish() {
  local line="$1: $passed passed, $failed failed"
  [ "$skipped" -gt 0 ] && line+=", $skipped SKIPPED: $skip_reason"
  [ -n "$closing_note" ] && line+="; $closing_note"
  echo "$line"
  [ "$failed" -eq 0 ] && [ $((passed + skipped)) -gt 0 ]
}

# i386_exec_problem [LOADER]: prints why this machine cannot execute 32-bit x86 programs, or
# nothing when it can. A kernel built or booted without 32-bit emulation refuses every i386
# program, the dynamic loader included, with "Exec format error"; anything else that goes wrong
# with the loader is not the machine's limit and prints nothing, so the real run shows it.
i386_exec_problem() {
  local loader=${1:-/lib/ld-linux.so.2} out
  out=$("$loader" --version 2>&1 </dev/null)
  if [ $? -ne 0 ] && grep -q "Exec format error" <<<"$out"; then
    local kernel
    kernel=$(dmesg 2>/dev/null | grep -m1 -i "32-bit emulation disabled")
    echo "this machine cannot execute 32-bit programs: $loader gives 'Exec format error'${kernel:+ (kernel: ${kernel#*] })}"
  fi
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
    # Another install on the machine holds dpkg's lock for a while: wait for it.
    as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null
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
