// The page's synthesizer thread: owns the WebAssembly song, renders blocks ahead of playback, opens songs, writes WAV.
//
// Blocks go straight to the audio worklet over a MessagePort of their own (transferred, not copied);
// the worklet acknowledges each played block, and the worker keeps AHEAD blocks in flight. One block
// is rendered per task, so that a restart, a new song or the WAV render are answered between blocks.
// The WAV file is rendered by a thread of its own (wav-worker.js), unpaced, beside playback; where a
// worker cannot start one, this thread renders it between playback blocks.
importScripts('pellowin.js', 'wav.js');

const AHEAD = 4;
const WAV_SLICE_MS = 40;
const BLOCK = Pellowin.BLOCK_FRAMES;

let lib = null;
let song = null; // the song being played
let makeSong = null; // a fresh copy of the current song, for the WAV render
let songSynp = null; // the current song's SYNP bytes, for the WAV thread; null for the built-in song
let wasmBytes = null; // the module, for the WAV thread
let songName = '';
let feed = null; // port to the worklet
let generation = 0;
let nextId = 0;
const inFlight = new Set();
let ended = false;
let fillScheduled = false;
let wavJob = null;
const renderTimes = { count: 0, total: 0, longest: 0 };

function post(message, transfer) { self.postMessage(message, transfer || []); }

// One block from the song's current position, rendered a row at a time so that the page learns
// where each row starts: [frame, order index, pattern, row] for every row that the block begins.
function renderBlock(target) {
  const samples = new Int16Array(2 * BLOCK);
  const marks = [];
  let filled = 0;
  const perRow = target.info.framesPerRow;
  while (filled < BLOCK) {
    const p = target.position();
    if (p.ended) break; // no row starts at the end: the last mark stays the last row heard
    marks.push([p.frame, p.order, p.pattern, p.row]);
    const toRowEnd = perRow > 0 ? perRow - (p.frame % perRow) : BLOCK;
    const chunk = target.render(Math.min(BLOCK - filled, toRowEnd));
    if (chunk.length === 0) break;
    samples.set(chunk, 2 * filled);
    filled += chunk.length / 2;
  }
  return { samples: filled === BLOCK ? samples : samples.slice(0, 2 * filled), marks, frames: filled };
}

// Work is scheduled through a message to itself rather than setTimeout, which browsers hold back by
// a few milliseconds once timeouts nest.
const tick = new MessageChannel();
tick.port1.onmessage = () => step();
function scheduleFill() {
  if (fillScheduled) return;
  fillScheduled = true;
  tick.port2.postMessage(null);
}

function wantsBlock() { return song && !ended && inFlight.size < AHEAD; }

// One unit of work: a playback block when the worklet's queue wants one, else a block of the WAV render.
function step() {
  fillScheduled = false;
  if (wantsBlock()) {
    const t0 = performance.now();
    const block = renderBlock(song);
    const ms = performance.now() - t0;
    if (block.frames === 0) {
      ended = true;
      feed.postMessage({ type: 'end', generation });
      post({ type: 'end', generation });
    } else {
      if (block.frames === BLOCK) {
        renderTimes.count++;
        renderTimes.total += ms;
        renderTimes.longest = Math.max(renderTimes.longest, ms);
      }
      const id = nextId++;
      inFlight.add(id);
      feed.postMessage({ type: 'block', generation, id, samples: block.samples }, [block.samples.buffer]);
      post({ type: 'marks', generation, marks: block.marks, renderTimes: Object.assign({}, renderTimes) });
    }
    scheduleFill();
    return;
  }
  if (wavJob && !wavJob.thread) {
    // WAV blocks for a slice of time, handing back as soon as playback wants its next block.
    const until = performance.now() + WAV_SLICE_MS;
    do wavStep(); while (wavJob && !wantsBlock() && performance.now() < until);
    if (wavJob) post({ type: 'wav-progress', done: wavJob.done, total: wavJob.total });
    scheduleFill();
  }
}

function onFeed(message) {
  if (message.type === 'played' && message.generation === generation) {
    inFlight.delete(message.id);
    scheduleFill();
  }
}

// Plays the current song on from its current position under the page's new generation number: the
// worklet drops what it holds of the previous one, and anything still in flight for it is ignored.
function refill(nextGeneration) {
  generation = nextGeneration;
  inFlight.clear();
  ended = false;
  const frame = song.position().frame;
  feed.postMessage({ type: 'reset', generation, frame });
  scheduleFill();
  return frame;
}

// Starts the current song from its beginning.
function startOver(nextGeneration) {
  refill(nextGeneration);
  post({ type: 'song', generation, name: songName, info: song.info, version: lib.version() });
}

// A fast seek to a frame or to an order position's row; the page learns the frame it landed on.
function seek(message) {
  try {
    if (message.frame !== undefined) song.seek(Math.min(Math.max(0, message.frame), song.info.lengthFrames - 1));
    else song.seekPosition(message.order, message.row);
  } catch (error) {
    // The page has already moved on to the new generation: playing goes on from the rendered position.
    const frame = refill(message.generation);
    post({ type: 'seeked', generation, frame, order: song.position().order, message: error.message });
    return;
  }
  const landed = song.position();
  refill(message.generation);
  post({ type: 'seeked', generation, frame: landed.frame, order: landed.order });
}

// Song bytes without the SYNP tag are taken as song source text only when they read as text: UTF-8
// without control characters other than tab, line feed and carriage return.
function looksLikeText(bytes) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (_) {
    return false;
  }
  return !/[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/.test(text);
}

function open(name, bytes, nextGeneration) {
  let next;
  let factory;
  try {
    // A SYNP file opens with its tag; text is song source for the compiler; anything else is neither.
    let synp = bytes;
    if (!Pellowin.isSynp(bytes)) {
      if (/\.synp$/i.test(name) || !looksLikeText(bytes)) throw new Error('this is not a song file');
      synp = lib.compile(new TextDecoder().decode(bytes));
    }
    next = lib.load(synp);
    factory = () => lib.load(synp);
    songSynp = synp;
  } catch (error) {
    // The song being played goes on; the page shows why the new one did not open.
    post({ type: 'error', name, message: error.message });
    return;
  }
  if (song) song.free();
  song = next;
  makeSong = factory;
  songName = name;
  startOver(nextGeneration);
}

function startWav() {
  if (wavJob) return;
  if (typeof Worker === 'function') startWavThread();
  else startWavHere();
}

// The WAV render in its own thread; its progress and file go to the page as this thread's would.
// Should the thread fail to start or to render, the render runs here instead.
function startWavThread() {
  const name = songName;
  const job = { thread: new Worker('wav-worker.js'), name };
  wavJob = job;
  const stop = () => {
    job.thread.terminate();
    if (wavJob === job) wavJob = null;
  };
  job.thread.onmessage = (event) => {
    const m = event.data;
    if (m.type === 'wav-progress') post(m);
    else if (m.type === 'wav') {
      stop();
      post({ type: 'wav', name, wav: m.wav }, [m.wav]);
    } else {
      stop();
      startWavHere();
    }
  };
  job.thread.onerror = (event) => {
    event.preventDefault();
    stop();
    startWavHere();
  };
  job.thread.postMessage({ wasm: wasmBytes, synp: songSynp });
}

function startWavHere() {
  const target = makeSong();
  const total = target.info.lengthFrames;
  wavJob = { target, total, pcm: new Int16Array(2 * total), done: 0, name: songName };
  post({ type: 'wav-progress', done: 0, total });
  scheduleFill();
}

function wavStep() {
  const job = wavJob;
  const chunk = job.target.render(BLOCK);
  job.pcm.set(chunk, 2 * job.done);
  job.done += chunk.length / 2;
  if (chunk.length > 0 && job.done < job.total) return;
  job.target.free();
  wavJob = null;
  const wav = PellowinWav.encode(job.pcm.subarray(0, 2 * job.done));
  post({ type: 'wav', name: job.name, wav }, [wav]);
}

self.onmessage = async (event) => {
  const message = event.data;
  try {
    switch (message.type) {
      case 'init': {
        feed = message.feed;
        feed.onmessage = (e) => onFeed(e.data);
        wasmBytes = (await Pellowin.fetchModule(message.wasmUrl)).bytes;
        lib = await Pellowin.instantiate(wasmBytes);
        song = lib.loadBuiltin();
        makeSong = () => lib.loadBuiltin();
        songSynp = null;
        songName = 'Pellowin (built in)';
        startOver(message.generation);
        break;
      }
      case 'open':
        open(message.name, new Uint8Array(message.bytes), message.generation);
        break;
      case 'restart':
        song.restart();
        startOver(message.generation);
        break;
      case 'seek':
        seek(message);
        break;
      case 'wav':
        startWav();
        break;
    }
  } catch (error) {
    post({ type: 'fatal', message: error.message });
  }
};
