// Render speed of the browser's engine beside the native one: native synp, pellowin.wasm and pellowin-simd.wasm under Node.
//
// Usage: node bench/wasm_bench.js [BUILD_DIR] [RUNS]   (BUILD_DIR as scripts/web builds it, build by default)
// Each song is rendered whole RUNS times (3 by default) by each engine; the best run counts. Times are the
// CPU time of the rendering thread's process (user + system), so that other work on the machine does not
// count; all three engines render on one core. Songs: the built-in one and songs/examples/*.song.
'use strict';

const { spawnSync, execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const Pellowin = require('../web/pellowin.js');

const root = path.join(__dirname, '..');
const build = path.resolve(process.argv[2] || path.join(root, 'build'));
const runs = Number(process.argv[3] || 3);
const synp = path.join(build, 'synp');
const modules = [
  ['wasm scalar', path.join(build, 'web', 'pellowin.wasm')],
  ['wasm SIMD', path.join(build, 'web', 'pellowin-simd.wasm')],
];
for (const file of [synp, ...modules.map(([, f]) => f)]) {
  if (!fs.existsSync(file)) throw new Error(`${file} is missing: build synp and scripts/web --build-only into ${build}`);
}

// The songs as SYNP files (the built-in one exported, the examples compiled by synp).
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pellowin-wasm-bench-'));
const songs = [{ name: 'built-in', file: path.join(tmp, 'builtin.synp') }];
execFileSync(synp, ['export', '-o', songs[0].file]);
const examples = path.join(root, 'songs', 'examples');
for (const entry of fs.readdirSync(examples).filter((f) => f.endsWith('.song')).sort()) {
  const file = path.join(tmp, entry.replace(/\.song$/, '.synp'));
  execFileSync(synp, ['build', path.join(examples, entry), '-o', file]);
  songs.push({ name: entry, file });
}

// One native render to nowhere: CPU seconds as /usr/bin/time reports them.
function nativeSeconds(file) {
  const run = spawnSync('/usr/bin/time', ['-f', 'cpu %U %S', synp, 'render', file, '-o', '-'], { stdio: ['ignore', 'ignore', 'pipe'], encoding: 'utf8' });
  const m = /cpu ([\d.]+) ([\d.]+)/.exec(run.stderr);
  if (run.status !== 0 || !m) throw new Error(`synp render ${file} failed: ${run.stderr}`);
  return Number(m[1]) + Number(m[2]);
}

// One render of the whole song through the wasm library, block by block as the page's workers render.
function wasmSeconds(lib, bytes) {
  const song = lib.load(bytes);
  const start = process.cpuUsage();
  while (song.render(Pellowin.BLOCK_FRAMES).length > 0);
  const used = process.cpuUsage(start);
  song.free();
  return (used.user + used.system) / 1e6;
}

const best = (f) => Math.min(...Array.from({ length: runs }, f));

(async () => {
  const libs = [];
  for (const [label, file] of modules) libs.push([label, await Pellowin.instantiate(fs.readFileSync(file))]);
  console.log(`${runs} runs each, the best counts; CPU seconds; x real time; share of native speed`);
  for (const song of songs) {
    const bytes = fs.readFileSync(song.file);
    const probe = libs[0][1].load(bytes);
    const songSeconds = probe.info.lengthSeconds;
    probe.free();
    const native = best(() => nativeSeconds(song.file));
    const rows = [['native synp', native]];
    for (const [label, lib] of libs) rows.push([label, best(() => wasmSeconds(lib, bytes))]);
    console.log(`${song.name} (${songSeconds.toFixed(1)} s of music)`);
    for (const [label, seconds] of rows) {
      const share = (100 * native) / seconds;
      console.log(`  ${label.padEnd(12)} ${seconds.toFixed(2).padStart(7)} s  ${(songSeconds / seconds).toFixed(1).padStart(6)}x  ${share.toFixed(0).padStart(4)} %`);
    }
  }
  fs.rmSync(tmp, { recursive: true, force: true });
})().catch((error) => {
  fs.rmSync(tmp, { recursive: true, force: true });
  console.error(error.message);
  process.exit(1);
});
