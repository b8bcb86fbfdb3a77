// Audition through the WebAssembly library: a paused note is the one-note song, a playing one sounds at once.
//
// Run by tests/web/web_test.sh: PELLOWIN_WASM=.../pellowin.wasm node --test tests/web/wasm_audition.test.js
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const Pellowin = require('../../web/pellowin.js');

const wasmPath = process.env.PELLOWIN_WASM;
assert.ok(wasmPath && fs.existsSync(wasmPath), `PELLOWIN_WASM must name the built module, got ${wasmPath}`);

const shortSource = fs.readFileSync(path.join(__dirname, 'songs', 'short.song'), 'utf8');
let lib;

test.before(async () => { lib = await Pellowin.instantiate(fs.readFileSync(wasmPath)); });

// The short song's instruments, channels and buses with `pattern` (its rows) played once, then
// `entries` - 1 empty patterns.
function songWith(pattern, entries) {
  const setup = shortSource.slice(0, shortSource.indexOf('pattern 0'));
  const order = [0, ...Array(entries - 1).fill(1)].join(' ');
  return lib.compile(`${setup}pattern 0 channels=2\n${pattern}\npattern 1 channels=2\n00 | ... | ...\n\norder ${order}\n`);
}
const BUSY = '00 | C-5 00 | A-4 00\n16 | off | up 3/3\n32 | E-5 00 | ...\n';

function renderFrames(song, frames, chunk) {
  const out = new Int16Array(2 * frames);
  for (let at = 0; at < frames; at += chunk) {
    const part = song.render(Math.min(chunk, frames - at));
    assert.equal(part.length, 2 * Math.min(chunk, frames - at), 'every chunk comes whole');
    out.set(part, 2 * at);
  }
  return out;
}

test('a note played while paused, in blocks, is the song holding only that note at its first row', () => {
  const frames = 4 * Pellowin.BLOCK_FRAMES;
  const oneNote = lib.load(songWith('00 | ... | G-5 00\n', 8));
  const expected = renderFrames(oneNote, frames, Pellowin.BLOCK_FRAMES);
  oneNote.free();
  assert.ok(expected.some((s) => s !== 0));

  const song = lib.load(songWith(BUSY, 8));
  renderFrames(song, 1000, 250);
  song.setPaused(true);
  assert.equal(song.paused(), true);
  song.noteOn(1, 0, 10); // G-5
  assert.deepEqual(renderFrames(song, frames, Pellowin.BLOCK_FRAMES), expected);
  assert.equal(song.position().frame, 1000, 'the paused song stays where it was');
  song.free();
});

test('a note played while the song plays sounds in the next 128 frames', () => {
  const bytes = songWith(BUSY, 8);
  const played = lib.load(bytes);
  const alone = lib.load(bytes);
  renderFrames(played, 5000, 128);
  renderFrames(alone, 5000, 128);
  played.noteOn(1, 0, 3);
  assert.notDeepEqual(renderFrames(played, 128, 128), renderFrames(alone, 128, 128));
  played.free();
  alone.free();
});

test('paused after the end: whole silent chunks until a note is played', () => {
  const song = lib.load(songWith(BUSY, 1));
  renderFrames(song, song.info.lengthFrames, 1000);
  assert.equal(song.render(128).length, 0);
  song.setPaused(true);
  assert.ok(renderFrames(song, 512, 128).every((s) => s === 0));
  song.noteOn(0, 0, 0);
  assert.ok(renderFrames(song, 512, 128).some((s) => s !== 0));
  assert.equal(song.position().frame, song.info.lengthFrames);
  song.setPaused(false);
  assert.equal(song.render(128).length, 0, 'unpaused, the ended song gives nothing');
  song.free();
});

test('channels, instruments and notes out of range throw argument errors', () => {
  const song = lib.load(songWith(BUSY, 1));
  const calls = [
    () => song.noteOn(-1, 0, 0), () => song.noteOn(32, 0, 0), () => song.noteOn(0, -1, 0),
    () => song.noteOn(0, song.info.instruments, 0), () => song.noteOn(0, 0, -1), () => song.noteOn(0, 0, 255),
    () => song.noteOff(32, 0), () => song.noteOff(0, 255),
  ];
  for (const call of calls) assert.throws(call, (e) => e instanceof Pellowin.PellowinError && e.code === 1, call.toString());
  song.noteOff(0, 0); // no note playing, no stage: nothing to do
  song.prepareAudition();
  song.noteOn(31, 0, 254);
  song.free();
});
