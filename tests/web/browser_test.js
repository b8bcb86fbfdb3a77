// The player page in headless Chromium: real-time playback without underruns, the native render's samples,
// pause, a bad file shown while the song goes on, a narrow phone layout, and the README's screenshot.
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

  // About five seconds of real-time playback.
  await page.click('#play');
  const started = Date.now();
  await sleep(5000);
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
}

main().then(() => console.log('browser test passed'), (error) => {
  console.error(error.stack || error);
  process.exit(1);
});
