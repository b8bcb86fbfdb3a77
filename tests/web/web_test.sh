#!/usr/bin/env bash
# The browser player's tests: the WebAssembly library against the native synp under Node, then the page
# in headless Chromium. Where Chromium cannot start, the browser part is skipped, saying why; every
# other failure fails. Usage: tests/web/web_test.sh   (BUILD_DIR as for scripts/test)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-build}

scripts/install-deps
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j"$(nproc)" --target synp
bash scripts/web --build-only

# Node (emscripten brings Debian's), npm for the pinned puppeteer-core, Chromium to drive.
missing=()
command -v npm >/dev/null || missing+=(npm)
dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q 'install ok installed' || missing+=(chromium)
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
(cd tests/web && npm ci --no-audit --no-fund --loglevel=error)

for module in pellowin.wasm pellowin-simd.wasm; do
  echo "-- WebAssembly ($module) against native (node $(node --version))"
  PELLOWIN_WASM="$build/web/$module" PELLOWIN_SYNP="$build/synp" node --test tests/web/wasm_render.test.js tests/web/wasm_audition.test.js tests/web/wasm_update.test.js
done

echo "-- the page in headless Chromium"
status=0
node tests/web/browser_test.js "$build/web" "$build/synp" "$build/web-player.png" || status=$?
if [ "$status" -eq 77 ]; then
  echo "******** SKIPPED: the browser test could not start Chromium on this machine (reason above) ********"
  exit 0
fi
exit "$status"
