// Live edits through the WebAssembly library: song.update(bytes) plays on, heard from the next block.
//
// Run by tests/web/web_test.sh: PELLOWIN_WASM=.../pellowin.wasm node --test
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const Pellowin = require('../../web/pellowin.js');

const wasmPath = process.env.PELLOWIN_WASM;
assert.ok(wasmPath && fs.existsSync(wasmPath), `PELLOWIN_WASM must name the built module, got ${wasmPath}`);
const source = fs.readFileSync(path.join(__dirname, '..', '..', 'songs', 'pellowin.song'), 'utf8');
let lib;

test.before(async () => { lib = await Pellowin.instantiate(fs.readFileSync(wasmPath)); });

// `frames` frames in chunks of 1000, the song taking `update` (when given) at frame `at`.
function play(bytes, frames, at = 0, update = null) {
  const song = lib.load(bytes);
  const out = new Int16Array(2 * frames);
  let done = 0;
  while (done < frames) {
    if (update && done === at) song.update(update);
    const chunk = song.render(Math.min(1000, frames - done, update && done < at ? at - done : Infinity));
    if (chunk.length === 0) break;
    out.set(chunk, 2 * done);
    done += chunk.length / 2;
  }
  song.free();
  return out;
}

const firstDifference = (a, b) => {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return Math.floor(i / 2);
  return a.length / 2;
};

test('an update with the same bytes changes nothing; an edit is heard from the next block; bad bytes throw and change nothing', () => {
  const bytes = lib.compile(source);
  const edited = lib.compile(source.replace(/^(channel 4\s+volume=)[0-9.]+/m, '$10.05'));
  assert.notDeepEqual(edited, bytes);
  const frames = 4 * Pellowin.BLOCK_FRAMES;
  const at = 15000;
  const plain = play(bytes, frames);
  assert.equal(firstDifference(play(bytes, frames, at, bytes), plain), frames);
  const heard = firstDifference(play(bytes, frames, at, edited), plain);
  assert.ok(heard >= 2 * Pellowin.BLOCK_FRAMES && heard < frames, `heard from frame ${heard}`);

  const song = lib.load(bytes);
  for (let done = 0; done < at;) done += song.render(Math.min(1000, at - done)).length / 2;
  const bad = bytes.slice(0, 100);
  assert.throws(() => song.update(bad), (error) => error instanceof Pellowin.PellowinError && error.code === 2 && / at byte \d+$/.test(error.message));
  assert.deepEqual(song.render(1000), plain.subarray(2 * at, 2 * (at + 1000)));
  // After an edit, a restart plays the new song from its start.
  song.update(edited);
  song.restart();
  assert.deepEqual(song.render(Pellowin.BLOCK_FRAMES), play(edited, Pellowin.BLOCK_FRAMES));
  song.free();
});
