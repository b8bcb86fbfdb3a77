// The audio thread's side of the player: plays rendered blocks from a small queue, nothing is rendered here.
//
// The worker sends Int16Array blocks (interleaved stereo, transferred, not copied) over a MessagePort;
// each block is acknowledged once played so that the worker renders the next. The processor counts
// the frames it played (from the frame the song was started or sought at), the render quanta it
// could not fill (underruns, since the page opened) and keeps a running digest of every sample it
// played since the last start or seek, which the tests compare with the native render.
//
// After a start or seek the queue is dropped, and playback waits until PRIME_BLOCKS have arrived
// (or the song's end), so that the first block is not played out while the second is still rendering.
const PRIME_BLOCKS = 2;

class PellowinPlayer extends AudioWorkletProcessor {
  constructor() {
    super();
    this.queue = []; // {id, samples: Int16Array}
    this.offset = 0; // samples of queue[0] already played
    this.generation = 0;
    this.playing = false;
    this.ended = false; // the worker has sent the song's last block
    this.endReported = false; // the page has been told that the last block has played
    this.primed = false; // PRIME_BLOCKS have arrived since the last reset: from then on a gap is an underrun
    this.framesPlayed = 0;
    this.underruns = 0;
    this.digest = 0x811c9dc5; // FNV-1a over the played samples as 16-bit little-endian bytes
    this.quanta = 0;
    this.feed = null;
    this.port.onmessage = (event) => this.control(event.data);
  }

  control(message) {
    switch (message.type) {
      case 'feed': // the worker's end of the block channel
        this.feed = message.port;
        this.feed.onmessage = (event) => this.receive(event.data);
        break;
      case 'play':
        this.playing = true;
        this.report();
        break;
      case 'pause':
        this.playing = false;
        this.report();
        break;
    }
  }

  receive(message) {
    if (message.type === 'reset') {
      // A new song, a restart or a seek: what is queued belongs to the old position.
      this.generation = message.generation;
      this.queue = [];
      this.offset = 0;
      this.ended = false;
      this.endReported = false;
      this.primed = false;
      this.framesPlayed = message.frame || 0;
      this.digest = 0x811c9dc5;
      this.report();
    } else if (message.type === 'block' && message.generation === this.generation) {
      this.queue.push({ id: message.id, samples: message.samples });
      if (this.queue.length >= PRIME_BLOCKS) this.primed = true;
    } else if (message.type === 'end' && message.generation === this.generation) {
      this.ended = true;
      this.primed = true;
      this.report();
    }
  }

  report(extra) {
    this.port.postMessage(Object.assign({
      type: 'status',
      generation: this.generation,
      framesPlayed: this.framesPlayed,
      underruns: this.underruns,
      digest: this.digest >>> 0,
      playing: this.playing,
      ended: this.ended && this.queue.length === 0,
      queued: this.queue.length,
      time: currentTime,
    }, extra || {}));
  }

  process(inputs, outputs) {
    const left = outputs[0][0];
    const right = outputs[0][1];
    const frames = left.length;
    let i = 0;
    if (this.playing && this.primed) {
      let digest = this.digest;
      while (i < frames && this.queue.length > 0) {
        const samples = this.queue[0].samples;
        while (i < frames && this.offset < samples.length) {
          const l = samples[this.offset];
          const r = samples[this.offset + 1];
          left[i] = l / 32768;
          right[i] = r / 32768;
          digest = Math.imul(digest ^ (l & 0xff), 0x01000193);
          digest = Math.imul(digest ^ ((l >> 8) & 0xff), 0x01000193);
          digest = Math.imul(digest ^ (r & 0xff), 0x01000193);
          digest = Math.imul(digest ^ ((r >> 8) & 0xff), 0x01000193);
          this.offset += 2;
          i++;
        }
        if (this.offset >= samples.length) {
          const done = this.queue.shift();
          this.offset = 0;
          if (this.feed) this.feed.postMessage({ type: 'played', id: done.id, generation: this.generation });
        }
      }
      this.digest = digest;
      this.framesPlayed += i;
      // A quantum left short while the song goes on is an underrun: counted, never hidden.
      if (i < frames && !this.ended) this.underruns++;
      // Reported every 16 quanta (about 23 times a second) while playing, and at once at the end.
      const over = this.ended && this.queue.length === 0;
      if (over && !this.endReported) {
        this.endReported = true;
        this.report();
      } else if (++this.quanta % 16 === 0) {
        this.report();
      }
    }
    for (; i < frames; i++) {
      left[i] = 0;
      right[i] = 0;
    }
    return true;
  }
}

registerProcessor('pellowin-player', PellowinPlayer);
