// The player page in headless Chromium: real-time playback without underruns, the native render's samples,
// pause, a bad file shown while the song goes on, a narrow phone layout, and the README's screenshot;
// then the controls on a fresh page: seeking by the bar and the keys, restart while paused, playing
// again after the end, the keyboard's way to a file, reduced motion, and the WAV render's progress.
//
// Usage: node browser_test.js SITE_DIR SYNP SCREENSHOT.png
// Exits 77 (a skip, with the reason on standard error) when Chromium cannot start on this machine;
// every other failure exits 1.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync, spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const net = require('node:net');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

const [siteDir, synp, screenshotPath] = process.argv.slice(2);
const RATE = 44100;

function findChromium() {
  for (const candidate of [process.env.CHROMIUM, '/usr/bin/chromium', '/usr/bin/chromium-browser']) {
    if (candidate && fs.existsSync(candidate)) return candidate;
  }
  return null;
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The static server the README tells people to use.
async function serve(dir) {
  const port = await freePort();
  const server = spawn('python3', ['-m', 'http.server', String(port), '--bind', '127.0.0.1', '--directory', dir], { stdio: 'ignore' });
  for (let i = 0; i < 100; i++) {
    const up = await new Promise((resolve) => {
      const socket = net.connect(port, '127.0.0.1', () => { socket.end(); resolve(true); });
      socket.on('error', () => resolve(false));
    });
    if (up) return { server, url: `http://127.0.0.1:${port}/` };
    await sleep(100);
  }
  server.kill();
  throw new Error('python3 -m http.server did not start');
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// FNV-1a over bytes, as the worklet keeps it over the samples it plays.
function fnv1a(bytes) {
  let h = 0x811c9dc5;
  for (const b of bytes) h = Math.imul(h ^ b, 0x01000193);
  return h >>> 0;
}

function nativeDigest(frames) {
  const raw = execFileSync(synp, ['render', '--frames', String(frames), '-o', '-'], { maxBuffer: 64 << 20 });
  assert.equal(raw.length, frames * 4);
  return fnv1a(raw);
}

async function launch(userDataDir) {
  const executablePath = findChromium();
  if (!executablePath) return { skip: 'no Chromium found (Debian package chromium, or set CHROMIUM)' };
  try {
    const browser = await puppeteer.launch({
      executablePath,
      headless: true,
      userDataDir,
      args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'],
      timeout: 60000,
    });
    return { browser };
  } catch (error) {
    return { skip: `Chromium (${executablePath}) does not start here: ${error.message.split('\n')[0]}` };
  }
}

async function main() {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellowin-chromium-'));
  const { browser, skip } = await launch(userDataDir);
  if (skip) {
    console.error(`SKIP: ${skip}`);
    fs.rmSync(userDataDir, { recursive: true, force: true });
    process.exit(77);
  }
  const { server, url } = await serve(siteDir);
  try {
    await run(browser, url);
    await runControls(browser, url);
  } finally {
    await browser.close();
    server.kill();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

async function run(browser, url) {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  await page.setViewport({ width: 960, height: 560 });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.pellowin.state.ready, { timeout: 30000 });
  const state = () => page.evaluate(() => JSON.parse(JSON.stringify(window.pellowin.state)));
  const before = await state();
  assert.equal(before.audioError, '', 'the page set up its AudioWorklet');
  assert.equal(before.worklet.framesPlayed, 0, 'nothing plays before the first gesture');

  // About five seconds of real-time playback; halfway the volume goes down and then to mute, which
  // the samples played must not show.
  await page.click('#play');
  const started = Date.now();
  await sleep(2500);
  await page.$eval('#volume', (e) => { e.value = '30'; e.dispatchEvent(new Event('input')); });
  await sleep(500);
  const lowered = await page.evaluate(() => window.pellowin.gain.gain.value);
  await page.click('#mute');
  await sleep(2000);
  const muted = await page.evaluate(() => window.pellowin.gain.gain.value);
  console.log(`gain: ${lowered.toFixed(3)} at volume 30, ${muted.toFixed(4)} muted`);
  assert.ok(Math.abs(lowered - 0.09) < 0.005 && muted < 0.001, 'the volume and mute set the page\'s gain');
  await page.keyboard.press('Space'); // pause
  const elapsed = (Date.now() - started) / 1000;
  await sleep(300); // the pause report arrives
  const paused = await state();
  const frames = paused.worklet.framesPlayed;
  console.log(`played ${frames} frames (${(frames / RATE).toFixed(2)} s) in ${elapsed.toFixed(2)} s, ` +
    `${paused.worklet.underruns} underruns, digest ${paused.worklet.digest.toString(16)}`);
  assert.ok(frames > 3.5 * RATE && frames < (elapsed + 0.5) * RATE, `real-time playback: ${frames} frames in ${elapsed} s`);
  assert.equal(paused.worklet.underruns, 0, 'underruns');
  assert.equal(paused.worklet.playing, false, 'space paused');
  assert.equal(paused.worklet.digest, nativeDigest(frames), 'the played samples are the native render\'s first frames');
  const p = await page.evaluate(() => [...document.querySelectorAll('.position dd')].map((e) => e.textContent));
  console.log(`position shown: order ${p[0]}, pattern ${p[1]}, row ${p[2]}`);
  assert.match(p[0], /^\d+ \/ 86$/);

  await sleep(1000);
  assert.equal((await state()).worklet.framesPlayed, frames, 'pause stops the count');
  await page.click('#mute');
  await page.$eval('#volume', (e) => { e.value = '80'; e.dispatchEvent(new Event('input')); });
  assert.deepEqual(await page.evaluate(() => [navigator.mediaSession.metadata.title, navigator.mediaSession.playbackState]),
    ['Pellowin (built in)', 'paused'], 'the Media Session knows the song and that it is paused');

  // Broken files, SYNP bytes and song source text: the loader's or compiler's message shows, as synp
  // gives it, and the song goes on where it was.
  await page.keyboard.press('Space');
  await sleep(1000);
  const brokenDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellowin-broken-'));
  const corrupt = Buffer.from(execFileSync(synp, ['export', '-o', '-']));
  corrupt.writeInt32LE(0x7fffffff, 16); // the instrument count
  const brokenFiles = [
    { name: 'broken.song', bytes: fs.readFileSync(path.join(__dirname, 'songs', 'short.song'), 'utf8').replace('order 0', 'order 0 zero') },
    { name: 'broken.synp', bytes: corrupt },
  ];
  const input = await page.$('#file');
  for (const broken of brokenFiles) {
    const file = path.join(brokenDir, broken.name);
    fs.writeFileSync(file, broken.bytes);
    const native = spawnSync(synp, broken.name.endsWith('.song') ? ['build', file, '-o', `${file}.out`] : ['render', file, '-o', `${file}.raw`], { encoding: 'utf8' });
    assert.equal(native.status, 1, native.stderr);
    const expected = `${broken.name}: ${native.stderr.trim().slice(`synp: ${file}: `.length)}`;
    await page.evaluate(() => { document.getElementById('error').hidden = true; });
    await input.uploadFile(file);
    await page.waitForSelector('#error:not([hidden])', { timeout: 10000 });
    const shown = await page.$eval('#error', (e) => e.textContent);
    console.log(`error shown: ${shown}`);
    assert.equal(shown, expected);
  }
  fs.rmSync(brokenDir, { recursive: true, force: true });
  const afterError = (await state()).worklet.framesPlayed;
  await sleep(2500);
  await page.screenshot({ path: screenshotPath });
  await page.keyboard.press('Space');
  await sleep(300);
  const end = await state();
  assert.equal(end.generation, paused.generation, 'the playing song was not replaced');
  assert.ok(end.worklet.framesPlayed > afterError + RATE, `playback went on after the error: ${afterError} -> ${end.worklet.framesPlayed}`);
  assert.equal(end.worklet.underruns, 0, 'underruns');
  assert.equal(end.worklet.digest, nativeDigest(end.worklet.framesPlayed), 'still the same song, sample for sample');

  const t = end.renderTimes;
  console.log(`block render in the browser: ${(t.total / t.count).toFixed(2)} ms average, ${t.longest.toFixed(2)} ms longest, ${t.count} blocks`);
  console.log(`screenshot: ${screenshotPath}`);

  // Song source text compiles in the page and replaces the song; "Download WAV" saves what synp render writes.
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'pellowin-downloads-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const shortSource = path.join(__dirname, 'songs', 'short.song');
  await input.uploadFile(shortSource);
  await page.waitForFunction(() => window.pellowin.state.song.name === 'short.song', { timeout: 10000 });
  assert.equal(await page.$eval('#error', (e) => e.hidden), true, 'the error goes once a song opens');
  await page.click('#download');
  const wavPath = path.join(downloads, 'short.wav');
  for (let i = 0; i < 300 && !fs.existsSync(wavPath); i++) await sleep(100);
  assert.ok(fs.existsSync(wavPath), 'the page saved short.wav');
  const nativeSynp = path.join(downloads, 'native.synp');
  const nativeWav = path.join(downloads, 'native.wav');
  execFileSync(synp, ['build', shortSource, '-o', nativeSynp]);
  execFileSync(synp, ['render', nativeSynp, '-o', nativeWav]);
  assert.ok(fs.readFileSync(wavPath).equals(fs.readFileSync(nativeWav)), 'the downloaded WAV is synp render\'s file');
  fs.rmSync(downloads, { recursive: true, force: true });

  // A phone: everything fits the width.
  await page.setViewport({ width: 375, height: 740, isMobile: true });
  await sleep(200);
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(widths[0] <= widths[1], `narrow layout overflows: ${widths[0]} > ${widths[1]}`);

  assert.deepEqual(pageErrors, [], 'errors on the page');
  await page.close();
}

// The built-in song's layout: 64 rows an order position, every row the same length, no jumps.
function rowIndexAt(frame, framesPerRow) { return Math.floor(frame / framesPerRow); }

async function runControls(browser, url) {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  page.on('console', (m) => { if (m.type() === 'error') pageErrors.push(m.text()); });
  // Counts the animation-frame callbacks the page runs, whoever asks for them.
  await page.evaluateOnNewDocument(() => {
    window.animationFrames = 0;
    const request = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => request((t) => { window.animationFrames++; callback(t); });
  });
  await page.setViewport({ width: 960, height: 700 });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => window.pellowin.state.ready, { timeout: 30000 });
  const state = () => page.evaluate(() => JSON.parse(JSON.stringify(window.pellowin.state)));
  const shown = () => page.evaluate(() => ({
    order: document.getElementById('order').textContent,
    row: document.getElementById('row').textContent,
    elapsed: document.getElementById('elapsed').textContent,
    total: document.getElementById('total').textContent,
    play: document.getElementById('play').textContent,
    tempo: document.getElementById('tempo').textContent,
  }));
  const { info } = (await state()).song;
  const perRow = info.framesPerRow;
  const settled = () => page.waitForFunction(() => {
    const s = window.pellowin.state;
    return s.seeked && s.seeked.generation === s.generation && s.marks.length > 0;
  }, { timeout: 10000 });

  // The tempo as counted in beats: 24 rows a second at 8 rows a beat.
  const first = await shown();
  console.log(`tempo shown: ${first.tempo}`);
  assert.equal(first.tempo, '180 BPM');
  assert.equal(await page.$eval('#play', (e) => e.hasAttribute('aria-pressed')), false, 'Play is a plain button');

  // The keyboard reaches "Open a song…"; random bytes are not a song.
  let focused = '';
  for (let i = 0; i < 20 && focused !== 'open'; i++) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement.id);
  }
  assert.equal(focused, 'open', 'Tab reaches the button that opens a file');
  const noiseDir = fs.mkdtempSync(path.join(os.tmpdir(), 'pellowin-noise-'));
  const noiseFiles = [['noise.bin', 0], ['noise.synp', 1]].map(([name, seed]) => {
    const file = path.join(noiseDir, name);
    let x = 0x9e3779b9 + seed;
    fs.writeFileSync(file, Buffer.from(Array.from({ length: 4096 }, () => { x = Math.imul(x ^ (x >>> 15), 0x2c1b3c6d) + 1; return (x >>> 24) & 0xff; })));
    return [name, file];
  });
  // Enter on the button must open the file input. The input's click is counted and its dialog
  // held back, since an intercepted dialog may come up before headless Chromium listens for it.
  await page.evaluate(() => {
    window.fileInputClicks = 0;
    document.getElementById('file').addEventListener('click', (event) => { window.fileInputClicks++; event.preventDefault(); }, { once: true });
  });
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.fileInputClicks === 1, { timeout: 5000 });
  await (await page.$('#file')).uploadFile(noiseFiles[0][1]);
  await page.waitForSelector('#error:not([hidden])', { timeout: 10000 });
  assert.equal(await page.$eval('#error', (e) => e.textContent), 'noise.bin: this is not a song file');
  await page.evaluate(() => { document.getElementById('error').hidden = true; });
  await (await page.$('#file')).uploadFile(noiseFiles[1][1]);
  await page.waitForSelector('#error:not([hidden])', { timeout: 10000 });
  assert.equal(await page.$eval('#error', (e) => e.textContent), 'noise.synp: this is not a song file');
  fs.rmSync(noiseDir, { recursive: true, force: true });
  assert.equal((await state()).song.name, 'Pellowin (built in)', 'the song stays');

  // Restart while paused: back at the start, still paused.
  await page.click('#play');
  await sleep(1200);
  await page.click('#play');
  await page.click('#restart');
  await sleep(1000);
  let s = await state();
  assert.equal(s.playing, false, 'Restart keeps a paused song paused');
  assert.equal(s.worklet.framesPlayed, 0, 'Restart goes to the start');
  assert.equal((await shown()).play, 'Play');
  await page.click('#play');
  await sleep(1000);
  await page.keyboard.press('Home');
  await sleep(700);
  s = await state();
  assert.ok(s.playing && s.worklet.framesPlayed > 0 && s.worklet.framesPlayed < 1.2 * RATE, `Home starts over and plays on: ${s.worklet.framesPlayed} frames`);
  await page.click('#play');
  await page.click('#restart');
  await sleep(300);

  // A click on the bar lands within one row of the time under the pointer, while paused.
  const bar = await page.$eval('#progress', (e) => { const b = e.getBoundingClientRect(); return { x: b.left, y: b.top + b.height / 2, w: b.width }; });
  const frameAt = (x) => ((x - bar.x) / bar.w) * info.lengthFrames;
  const clickAt = Math.round(bar.x + 0.37 * bar.w);
  await page.mouse.click(clickAt, bar.y);
  await settled();
  s = await state();
  const target = frameAt(clickAt);
  console.log(`bar click at ${(target / RATE).toFixed(3)} s landed at ${(s.seeked.frame / RATE).toFixed(3)} s (a row is ${(perRow / RATE * 1000).toFixed(1)} ms)`);
  assert.ok(Math.abs(s.seeked.frame - target) <= perRow, `seek to ${target} landed at ${s.seeked.frame}`);
  assert.equal(s.playing, false, 'a seek keeps a paused song paused');
  await sleep(300);
  let view = await shown();
  const expectedRow = rowIndexAt(target, perRow);
  const shownRow = 64 * Number(view.order.split(' / ')[0]) + Number(view.row);
  assert.ok(Math.abs(shownRow - expectedRow) <= 1, `the position shown (${view.order}, row ${view.row}) is row ${expectedRow} of the song within one`);

  // A drag ends where the pointer lets go.
  await page.mouse.move(bar.x + 0.2 * bar.w, bar.y);
  await page.mouse.down();
  for (let f = 0.25; f <= 0.6; f += 0.05) await page.mouse.move(bar.x + f * bar.w, bar.y);
  const dropAt = Math.round(bar.x + 0.62 * bar.w);
  await page.mouse.move(dropAt, bar.y);
  await page.mouse.up();
  await page.waitForFunction((want) => {
    const st = window.pellowin.state;
    return st.seeked && st.seeked.generation === st.generation && Math.abs(st.seeked.frame - want) <= st.song.info.framesPerRow;
  }, { timeout: 10000 }, frameAt(dropAt));

  // The arrow keys step by order positions, to their first row.
  await settled();
  const orderBefore = Number((await shown()).order.split(' / ')[0]);
  await page.keyboard.press('ArrowRight');
  await settled();
  await sleep(200);
  view = await shown();
  assert.equal(view.order, `${orderBefore + 1} / ${info.orderLength}`);
  assert.equal(view.row, '00');
  await page.keyboard.press('ArrowLeft');
  await page.keyboard.press('ArrowLeft');
  await settled();
  await sleep(200);
  assert.equal((await shown()).order, `${orderBefore - 1} / ${info.orderLength}`, 'two steps back');
  // Presses quicker than the seeks add up.
  for (let i = 0; i < 3; i++) await page.keyboard.press('ArrowRight');
  await page.waitForFunction(() => { const st = window.pellowin.state; return st.seeked.generation === st.generation && st.marks.length > 0; }, { timeout: 10000 });
  await sleep(500);
  await settled();
  assert.equal((await shown()).order, `${orderBefore + 2} / ${info.orderLength}`, 'three quick steps on');

  // Seeks while playing: no render quantum goes short.
  await page.click('#play');
  await sleep(800);
  const seeks = [0.1, 0.8, 0.45, 0.05, 0.95, 0.3];
  for (const f of seeks) {
    await page.mouse.click(bar.x + f * bar.w, bar.y);
    await sleep(400);
    await page.keyboard.press(f < 0.5 ? 'ArrowRight' : 'ArrowLeft');
    await sleep(400);
  }
  await sleep(1000);
  s = await state();
  console.log(`${2 * seeks.length} seeks while playing: ${s.worklet.underruns} underruns, playing at ${(s.worklet.framesPlayed / RATE).toFixed(2)} s`);
  assert.equal(s.playing, true);
  assert.equal(s.worklet.underruns, 0, 'underruns while seeking');

  // Animation: every frame while playing, none while paused; under reduced motion few while playing.
  const framesIn = async (ms) => {
    const before = await page.evaluate(() => [window.animationFrames, document.getElementById('scope').toDataURL(), document.getElementById('spectrum').toDataURL()]);
    await sleep(ms);
    const after = await page.evaluate(() => [window.animationFrames, document.getElementById('scope').toDataURL(), document.getElementById('spectrum').toDataURL()]);
    return { frames: after[0] - before[0], scopeChanged: after[1] !== before[1], spectrumChanged: after[2] !== before[2] };
  };
  const playingFrames = await framesIn(1000);
  await page.click('#play');
  await sleep(500);
  const pausedFrames = await framesIn(1000);
  await page.emulateMediaFeatures([{ name: 'prefers-reduced-motion', value: 'reduce' }]);
  await page.click('#play');
  await sleep(500);
  const reducedPlayingFrames = await framesIn(2000);
  await page.click('#play');
  await sleep(500);
  const reducedPausedFrames = await framesIn(1000);
  console.log(`animation frames: ${playingFrames.frames} in 1 s playing, ${pausedFrames.frames} paused; ` +
    `reduced motion: ${reducedPlayingFrames.frames} in 2 s playing, ${reducedPausedFrames.frames} in 1 s paused`);
  assert.ok(playingFrames.frames >= 20 && playingFrames.scopeChanged, 'the scopes move while playing');
  assert.deepEqual(pausedFrames, { frames: 0, scopeChanged: false, spectrumChanged: false }, 'still while paused');
  assert.ok(reducedPlayingFrames.frames <= 10, 'reduced motion: a few frames a second while playing');
  assert.deepEqual(reducedPausedFrames, { frames: 0, scopeChanged: false, spectrumChanged: false }, 'reduced motion: still while paused');
  await page.emulateMediaFeatures([]);

  // The main thread's work while paused, from Chromium's own counters.
  const cdp = await page.target().createCDPSession();
  await cdp.send('Performance.enable');
  const busy = async (ms) => {
    const metric = (m, name) => m.metrics.find((x) => x.name === name).value;
    const a = await cdp.send('Performance.getMetrics');
    await sleep(ms);
    const b = await cdp.send('Performance.getMetrics');
    return { task: (metric(b, 'TaskDuration') - metric(a, 'TaskDuration')) / (ms / 1000), script: (metric(b, 'ScriptDuration') - metric(a, 'ScriptDuration')) / (ms / 1000) };
  };
  const pausedCpu = await busy(5000);
  await page.click('#play');
  await sleep(300);
  const playingCpu = await busy(5000);
  await page.click('#play');
  console.log(`main thread busy: paused ${(100 * pausedCpu.task).toFixed(2)}% (script ${(100 * pausedCpu.script).toFixed(2)}%), ` +
    `playing ${(100 * playingCpu.task).toFixed(2)}% (script ${(100 * playingCpu.script).toFixed(2)}%)`);
  assert.ok(pausedCpu.task < 0.01, 'the paused page keeps the main thread idle');

  // Played to the end: the last row stays on show; the next press of Play starts the song again, every time.
  const endAt = bar.x + bar.w - 1;
  for (let attempt = 0; attempt < 20; attempt++) {
    await page.mouse.click(endAt, bar.y);
    await settled();
    if (attempt === 0 || !(await state()).playing) await page.click('#play');
    await page.waitForFunction(() => window.pellowin.state.worklet.ended && !window.pellowin.state.playing, { timeout: 10000 });
    if (attempt === 0) {
      await sleep(100);
      view = await shown();
      console.log(`at the end: order ${view.order}, row ${view.row}, ${view.elapsed} / ${view.total}`);
      assert.deepEqual([view.order, view.row, view.elapsed], [`${info.orderLength - 1} / ${info.orderLength}`, '63', view.total]);
    }
    const generation = (await state()).generation;
    await page.click('#play');
    await sleep(700);
    s = await state();
    assert.ok(s.playing && s.generation !== generation && !s.worklet.ended && s.worklet.framesPlayed > 0,
      `attempt ${attempt + 1}: Play after the end starts the song again (playing ${s.playing}, ${s.worklet.framesPlayed} frames)`);
  }
  await page.click('#play');
  assert.equal((await state()).worklet.underruns, 0, 'underruns');

  // Download WAV: a label and a rising percentage while the whole song renders in the worker.
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'pellowin-downloads-'));
  const session = await browser.target().createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const t0 = Date.now();
  await page.click('#download');
  const seen = new Set();
  while (Date.now() - t0 < 120000) {
    const progress = await page.evaluate(() => ({
      percent: window.pellowin.state.wavPercent,
      label: document.querySelector('#wav-status label').textContent,
      text: document.getElementById('wav-percent').textContent,
      hidden: document.getElementById('wav-status').hidden,
    }));
    if (progress.percent === null) break;
    assert.equal(progress.hidden, false);
    assert.equal(progress.label, 'Rendering the WAV file');
    assert.equal(progress.text, `${progress.percent}%`);
    seen.add(progress.percent);
    await sleep(250);
  }
  const wavPath = path.join(downloads, 'Pellowin.wav');
  for (let i = 0; i < 100 && !fs.existsSync(wavPath); i++) await sleep(100);
  const seconds = (Date.now() - t0) / 1000;
  console.log(`Download WAV of the whole song: ${seconds.toFixed(1)} s, ${seen.size} percentages shown`);
  assert.ok(seen.size >= 5, 'the percentage rises as the song renders');
  assert.equal(fs.statSync(wavPath).size, 44 + 4 * info.lengthFrames);
  const nativeWav = path.join(downloads, 'native.wav');
  execFileSync(synp, ['render', '-o', nativeWav]);
  assert.ok(fs.readFileSync(wavPath).equals(fs.readFileSync(nativeWav)), 'the downloaded WAV is synp render\'s file');
  fs.rmSync(downloads, { recursive: true, force: true });

  assert.deepEqual(pageErrors, [], 'errors on the page');
  await page.close();
}

main().then(() => console.log('browser test passed'), (error) => {
  console.error(error.stack || error);
  process.exit(1);
});
