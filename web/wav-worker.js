// The WAV export's own thread: renders a whole song from its start as fast as it goes, beside the playing worker, and hands back the file.
//
// It is given the module's bytes and the song (SYNP bytes, or none for the built-in song) and answers
// with { type: 'wav-progress', done, total } every PROGRESS_MS, then { type: 'wav', wav } or
// { type: 'error', message }. Nothing paces it: playback has a thread of its own.
importScripts('pellowin.js', 'wav.js');

const PROGRESS_MS = 100;

function renderWhole(song) {
  const total = song.info.lengthFrames;
  const pcm = new Int16Array(2 * total);
  let done = 0;
  let shown = performance.now();
  for (;;) {
    const chunk = song.render(Pellowin.BLOCK_FRAMES);
    if (chunk.length === 0) break;
    pcm.set(chunk, 2 * done);
    done += chunk.length / 2;
    if (performance.now() - shown >= PROGRESS_MS) {
      self.postMessage({ type: 'wav-progress', done, total });
      shown = performance.now();
    }
  }
  return pcm.subarray(0, 2 * done);
}

self.onmessage = async (event) => {
  const { wasm, synp } = event.data;
  try {
    const lib = await Pellowin.instantiate(wasm);
    const song = synp ? lib.load(new Uint8Array(synp)) : lib.loadBuiltin();
    const wav = PellowinWav.encode(renderWhole(song));
    song.free();
    self.postMessage({ type: 'wav', wav }, [wav]);
  } catch (error) {
    self.postMessage({ type: 'error', message: error.message });
  }
};
