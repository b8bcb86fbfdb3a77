// The WebAssembly library under Node against the native synp: same bytes, same WAV file, same error messages.
//
// Run by tests/web/web_test.sh: PELLOWIN_WASM=.../pellowin.wasm PELLOWIN_SYNP=.../synp node --test
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync, spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const Pellowin = require('../../web/pellowin.js');
const PellowinWav = require('../../web/wav.js');

const wasmPath = process.env.PELLOWIN_WASM;
const synp = process.env.PELLOWIN_SYNP;
assert.ok(wasmPath && fs.existsSync(wasmPath), `PELLOWIN_WASM must name the built module, got ${wasmPath}`);
assert.ok(synp && fs.existsSync(synp), `PELLOWIN_SYNP must name the native synp, got ${synp}`);

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'pellowin-web-'));
const shortSource = fs.readFileSync(path.join(__dirname, 'songs', 'short.song'), 'utf8');
let lib;

test.before(async () => { lib = await Pellowin.instantiate(fs.readFileSync(wasmPath)); });
test.after(() => fs.rmSync(tmp, { recursive: true, force: true }));

const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const bytesOf = (samples) => Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);

// The whole song through the wasm library, in chunks of the given sizes taken in turn.
function renderAll(song, chunkSizes) {
  const parts = [];
  for (let i = 0; ; i++) {
    const chunk = song.render(chunkSizes[i % chunkSizes.length]);
    if (chunk.length === 0) break;
    parts.push(chunk);
  }
  const all = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) { all.set(p, at); at += p.length; }
  return all;
}

// synp's standard error line, without the program's and the file's name in front.
function nativeError(args) {
  const run = spawnSync(synp, args, { encoding: 'utf8' });
  assert.equal(run.status, 1, `synp ${args.join(' ')} should fail: ${run.stderr}`);
  const line = run.stderr.trim();
  const file = args.find((a) => a.startsWith(tmp));
  return line.slice(line.indexOf(`${file}: `) + file.length + 2);
}

// The JavaScript side states the format as numbers of its own; they must be the C header's.
test('the output format constants are the C library\'s', () => {
  const header = fs.readFileSync(path.join(__dirname, '..', '..', 'include', 'pellowin', 'pellowin.h'), 'utf8');
  const macro = (name) => {
    const m = header.match(new RegExp(`#define ${name} (\\d+)`));
    assert.ok(m, `${name} is defined in pellowin.h`);
    return Number(m[1]);
  };
  assert.equal(Pellowin.SAMPLE_RATE, macro('PELLOWIN_SAMPLE_RATE'));
  assert.equal(Pellowin.BLOCK_FRAMES, macro('PELLOWIN_BLOCK_FRAMES'));
  assert.equal(Pellowin.TRACKER_CHANNELS, macro('PELLOWIN_TRACKER_CHANNELS'));
});

test('the whole built-in song renders byte for byte as the native build renders it, also as a WAV file', () => {
  const song = lib.loadBuiltin();
  const pcm = renderAll(song, [Pellowin.BLOCK_FRAMES]);
  assert.equal(pcm.length / 2, song.info.lengthFrames);
  song.free();

  const nativeRaw = execFileSync(synp, ['render', '-o', '-'], { maxBuffer: 64 << 20 });
  assert.equal(pcm.byteLength, nativeRaw.length);
  assert.equal(sha256(bytesOf(pcm)), sha256(nativeRaw));

  const wavPath = path.join(tmp, 'song.wav');
  execFileSync(synp, ['render', '-o', wavPath]);
  assert.equal(sha256(Buffer.from(PellowinWav.encode(pcm))), sha256(fs.readFileSync(wavPath)));
});

test('a song shorter than one block compiles to synp build\'s bytes and renders as natively, in any chunk size', () => {
  const sourcePath = path.join(tmp, 'short.song');
  const synpPath = path.join(tmp, 'short.synp');
  fs.writeFileSync(sourcePath, shortSource);
  execFileSync(synp, ['build', sourcePath, '-o', synpPath]);
  const nativeBytes = fs.readFileSync(synpPath);
  const compiled = lib.compile(shortSource);
  assert.equal(sha256(compiled), sha256(nativeBytes));

  const nativeRaw = execFileSync(synp, ['render', synpPath, '-o', '-']);
  const song = lib.load(compiled);
  assert.ok(song.info.lengthFrames < Pellowin.BLOCK_FRAMES, `${song.info.lengthFrames} frames`);
  for (const chunks of [[Pellowin.BLOCK_FRAMES], [1, 7, 128, 1000]]) {
    song.restart();
    const pcm = renderAll(song, chunks);
    assert.equal(pcm.length / 2, song.info.lengthFrames, `chunks ${chunks}`);
    assert.equal(sha256(bytesOf(pcm)), sha256(nativeRaw), `chunks ${chunks}`);
  }
  song.free();
});

// Mutes and solos set through the wrapper sound as synp render's --mute and --solo; the song says when it has ended.
test('mutes, solos and the end through the wrapper match synp render', () => {
  const compiled = lib.compile(shortSource);
  const synpPath = path.join(tmp, 'channels.synp');
  fs.writeFileSync(synpPath, compiled);
  const song = lib.load(compiled);
  assert.equal(song.info.channelsInUse, 0b11);
  assert.equal(song.info.rowsPerSecond, Pellowin.SAMPLE_RATE / song.info.framesPerRow);
  for (const [flag, set] of [['--solo', (c) => song.setChannelSolo(c, true)], ['--mute', (c) => song.setChannelMute(c, true)]]) {
    song.setChannelSolo(1, false);
    song.setChannelMute(1, false);
    song.restart();
    set(1);
    const pcm = renderAll(song, [1000]);
    assert.equal(song.position().ended, true);
    const nativeRaw = execFileSync(synp, ['render', synpPath, flag, '1', '-o', '-']);
    assert.equal(sha256(bytesOf(pcm)), sha256(nativeRaw), flag);
  }
  assert.equal(song.silentChannels(), 1 << 1);
  assert.throws(() => song.setChannelMute(Pellowin.TRACKER_CHANNELS, true), /no channel 32/);
  song.free();
});

test('a seek plays on from its target with the frames a render from the start gives there; a target out of range throws', () => {
  const song = lib.load(lib.compile(shortSource));
  const whole = renderAll(song, [Pellowin.BLOCK_FRAMES]);
  const { framesPerRow } = song.info;
  // The song is one block long: a fast seek in its first order position starts from the song's start too.
  const cases = [
    { seek: () => song.seek(1234, { exact: true }), frame: 1234 },
    { seek: () => song.seek(song.info.lengthFrames - 1), frame: song.info.lengthFrames - 1 },
    { seek: () => song.seekPosition(0, 5, { exact: true }), frame: 5 * framesPerRow },
    { seek: () => song.seekPosition(0, 7), frame: 7 * framesPerRow },
  ];
  for (const c of cases) {
    c.seek();
    const at = song.position();
    assert.equal(at.frame, c.frame);
    assert.equal(at.ended, false);
    assert.deepEqual(renderAll(song, [1000]), whole.subarray(2 * c.frame), `from frame ${c.frame}`);
  }
  for (const bad of [() => song.seek(song.info.lengthFrames), () => song.seekPosition(song.info.orderLength, 0), () => song.seekPosition(0, 64)]) {
    assert.throws(bad, (error) => error instanceof Pellowin.PellowinError && error.code === 1);
  }
  song.free();
});

test('renderFloat gives the mix that render converts, and probeSong recognises song files', () => {
  const bytes = lib.compile(shortSource);
  const ints = lib.load(bytes);
  const floats = lib.load(bytes);
  try {
    // The conversion of pellowin.h: times 32767, cut to the 16-bit range, toward zero, NaN as 0.
    const toInt16 = (v) => {
      const x = Math.fround(v) * 32767;
      if (Number.isNaN(x)) return 0;
      return x >= 32767 ? 32767 : x <= -32768 ? -32768 : Math.trunc(x);
    };
    for (const n of [1000, 11028, 777, 5000]) {
      const expected = ints.render(n);
      const mix = floats.renderFloat(n);
      assert.equal(mix.length, expected.length);
      assert.deepEqual(Int16Array.from(mix, toInt16), expected);
    }
  } finally {
    ints.free();
    floats.free();
  }
  assert.equal(lib.probeSong(lib.compile(shortSource)), true);
  assert.equal(lib.probeSong(new TextEncoder().encode(shortSource)), false);
  assert.equal(lib.probeSong(new Uint8Array([0x53, 0x59, 0x4e, 0x50])), false);
});

test('broken songs and source text give the same messages as synp', () => {
  const builtinPath = path.join(tmp, 'builtin.synp');
  execFileSync(synp, ['export', '-o', builtinPath]);
  const builtin = fs.readFileSync(builtinPath);
  const corrupt = Buffer.from(builtin);
  corrupt.writeInt32LE(0x7fffffff, 16); // the instrument count
  const cases = [
    { name: 'truncated.synp', bytes: builtin.subarray(0, 300), expect: /ends early.* at byte \d+$/ },
    { name: 'truncated-at-4.synp', bytes: builtin.subarray(0, 4), expect: / at byte \d+$/ },
    { name: 'too-many-instruments.synp', bytes: corrupt, expect: /instrument count 2147483647 is above 64 at byte 16$/ },
  ];
  for (const c of cases) {
    const file = path.join(tmp, c.name);
    fs.writeFileSync(file, c.bytes);
    const expected = nativeError(['render', file, '-o', path.join(tmp, 'out.raw')]);
    assert.match(expected, c.expect, c.name);
    assert.throws(() => lib.load(c.bytes), (error) => {
      assert.equal(error.code, 2, c.name);
      assert.equal(error.message, expected, c.name);
      return true;
    });
  }

  const badSource = shortSource.replace('SoftClip pan=0.546875', 'SoftClip pan=0.5 wobble=3');
  const badPath = path.join(tmp, 'bad.song');
  fs.writeFileSync(badPath, badSource);
  const expected = nativeError(['build', badPath, '-o', path.join(tmp, 'bad.synp')]);
  assert.match(expected, /^\d+:\d+: /);
  assert.throws(() => lib.compile(badSource), (error) => {
    assert.equal(error.code, 3);
    assert.equal(error.message, expected);
    return true;
  });
});

// song.meters(): the master from the samples render() returned, the channels that play, a muted one at 0.
test('meters read the frames the last render returned', () => {
  const song = lib.load(lib.compile(shortSource));
  const channelsSeen = new Set();
  for (let chunk = song.render(1000); chunk.length > 0; chunk = song.render(1000)) {
    const m = song.meters();
    assert.equal(m.frames, chunk.length / 2);
    assert.equal(m.channels.length, Pellowin.TRACKER_CHANNELS);
    for (let side = 0; side < 2; side++) {
      let most = 0;
      for (let i = side; i < chunk.length; i += 2) most = Math.max(most, Math.abs(chunk[i]));
      assert.equal(m.master.peak[side], Math.fround(Math.min(1, most / 32767)));
      assert.ok(m.master.rms[side] <= m.master.peak[side] + 1e-6);
    }
    m.channels.forEach((c, index) => {
      if (c.peak > 0) channelsSeen.add(index);
      assert.ok(c.rms <= c.peak + 1e-6, `channel ${index}`);
      if (c.peak > 0) assert.ok(c.playing, `channel ${index} sounds without a voice playing`);
    });
  }
  // The short song strikes notes on channels 0 and 1 only.
  assert.deepEqual([...channelsSeen].sort(), [0, 1]);
  assert.equal(song.meters().frames, 0);

  song.restart();
  song.setChannelMute(1, true);
  let playing = false;
  for (let chunk = song.render(2048); chunk.length > 0; chunk = song.render(2048)) {
    const one = song.meters().channels[1];
    assert.equal(one.peak, 0);
    assert.equal(one.rms, 0);
    playing = playing || one.playing;
  }
  assert.ok(playing, 'the muted channel\'s voices play on');
  song.free();
});
