// The page's synthesizer thread: owns the WebAssembly song, renders blocks ahead of playback, opens songs, writes WAV.
//
// Blocks go straight to the audio worklet over a MessagePort of their own (transferred, not copied);
// the worklet acknowledges each played block, and the worker keeps AHEAD blocks in flight. One block
// is rendered per task, so that a restart, a new song or the WAV render are answered between blocks.
importScripts('pellowin.js', 'wav.js');

const AHEAD = 4;
const BLOCK = Pellowin.BLOCK_FRAMES;

let lib = null;
let song = null; // the song being played
let makeSong = null; // a fresh copy of the current song, for the WAV render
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
    marks.push([p.frame, p.order, p.pattern, p.row]);
    const toRowEnd = perRow > 0 ? perRow - (p.frame % perRow) : BLOCK;
    const chunk = target.render(Math.min(BLOCK - filled, toRowEnd));
    if (chunk.length === 0) break;
    samples.set(chunk, 2 * filled);
    filled += chunk.length / 2;
  }
  return { samples: filled === BLOCK ? samples : samples.slice(0, 2 * filled), marks, frames: filled };
}

function scheduleFill() {
  if (fillScheduled) return;
  fillScheduled = true;
  setTimeout(step, 0);
}

// One unit of work: a playback block when the worklet's queue wants one, else a block of the WAV render.
function step() {
  fillScheduled = false;
  if (song && !ended && inFlight.size < AHEAD) {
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
  if (wavJob) {
    wavStep();
    scheduleFill();
  }
}

function onFeed(message) {
  if (message.type === 'played' && message.generation === generation) {
    inFlight.delete(message.id);
    scheduleFill();
  }
}

// Starts the current song from its beginning: the worklet drops what it holds of the previous one.
function startOver() {
  generation++;
  inFlight.clear();
  ended = false;
  feed.postMessage({ type: 'reset', generation });
  post({ type: 'song', generation, name: songName, info: song.info, version: lib.version() });
  scheduleFill();
}

function open(name, bytes) {
  let next;
  let factory;
  try {
    // A SYNP file opens with its tag; anything else is song source text for the compiler.
    let synp = bytes;
    if (!Pellowin.isSynp(bytes) && !/\.synp$/i.test(name)) synp = lib.compile(new TextDecoder().decode(bytes));
    next = lib.load(synp);
    factory = () => lib.load(synp);
  } catch (error) {
    // The song being played goes on; the page shows why the new one did not open.
    post({ type: 'error', name, message: error.message });
    return;
  }
  if (song) song.free();
  song = next;
  makeSong = factory;
  songName = name;
  startOver();
}

function startWav() {
  if (wavJob) return;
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
  if (chunk.length > 0 && job.done < job.total) {
    post({ type: 'wav-progress', done: job.done, total: job.total });
    return;
  }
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
        const response = await fetch(message.wasmUrl);
        if (!response.ok) throw new Error(`cannot fetch ${message.wasmUrl}: ${response.status}`);
        lib = await Pellowin.instantiate(await response.arrayBuffer());
        song = lib.loadBuiltin();
        makeSong = () => lib.loadBuiltin();
        songName = 'Pellowin (built in)';
        startOver();
        break;
      }
      case 'open':
        open(message.name, new Uint8Array(message.bytes));
        break;
      case 'restart':
        song.restart();
        startOver();
        break;
      case 'wav':
        startWav();
        break;
    }
  } catch (error) {
    post({ type: 'fatal', message: error.message });
  }
};
