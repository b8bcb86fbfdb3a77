// The synthesizer's WebAssembly module behind a small JavaScript interface, for the page's worker and for Node.
//
// pellowin.wasm is the C library built with emscripten as a standalone module (no generated glue): this
// file instantiates it, answers the few system imports the C runtime declares, and wraps the C API.
(function (root) {
  'use strict';

  // The output format of the C library (PELLOWIN_SAMPLE_RATE, PELLOWIN_BLOCK_FRAMES in pellowin.h).
  const SAMPLE_RATE = 44100;
  const BLOCK_FRAMES = 11028;
  const TRACKER_CHANNELS = 32;
  const STATUS_BYTES = 4 + 256; // int code; char message[256]
  // pellowin_meters: uint32 frames; float master_peak[2], master_rms[2]; float channel_peak[32],
  // channel_rms[32]; uint32 channels_playing — 70 words of 4 bytes.
  const METERS_WORDS = 70;
  const ERRNO_NOSYS = 52;

  class PellowinError extends Error {
    constructor(code, message) {
      super(message);
      this.name = 'PellowinError';
      this.code = code;
    }
  }

  // The C runtime imports a handful of WASI calls that the library never reaches (it prints and reads
  // nothing); each answers "not supported", except the exit call, which must not return.
  function systemImports() {
    const stub = () => ERRNO_NOSYS;
    const wasi = new Proxy({}, {
      get(_, name) {
        if (name === 'proc_exit') return (status) => { throw new Error(`pellowin.wasm exited with status ${status}`); };
        return stub;
      },
    });
    const env = new Proxy({}, {
      get(_, name) {
        if (name === 'emscripten_notify_memory_growth') return () => {};
        return () => { throw new Error(`pellowin.wasm called the missing import ${String(name)}`); };
      },
    });
    return { wasi_snapshot_preview1: wasi, env };
  }

  // pellowin_seek_kind in pellowin.h.
  const SEEK_FAST = 0;
  const SEEK_EXACT = 1;
  function seekKind(exact) { return exact ? SEEK_EXACT : SEEK_FAST; }

  class Song {
    constructor(lib, handle) {
      this.lib = lib;
      this.handle = handle;
      // One block of frames: 16-bit stereo for render, float stereo (twice the bytes) for renderFloat.
      this.out = lib.exports.malloc(BLOCK_FRAMES * 8);
      this.meterOut = lib.exports.malloc(METERS_WORDS * 4);
      if (!this.out || !this.meterOut) throw new PellowinError(4, 'out of memory');
      this.readInfo();
    }

    // The song's facts, read anew when an update changes them.
    readInfo() {
      const e = this.lib.exports;
      const h = this.handle;
      this.info = {
        lengthFrames: Number(e.pellowin_song_length_frames(h)),
        lengthSeconds: e.pellowin_song_length_seconds(h),
        instruments: e.pellowin_song_instrument_count(h),
        patterns: e.pellowin_song_pattern_count(h),
        orderLength: e.pellowin_song_order_length(h),
        bpm: e.pellowin_song_bpm(h),
        speed: e.pellowin_song_speed(h),
        framesPerRow: e.pellowin_song_frames_per_row(h),
        rowsPerSecond: e.pellowin_song_rows_per_second(h),
        channelsInUse: e.pellowin_song_channels_in_use(h) >>> 0, // bit c: channel c strikes notes
      };
    }

    // The next frames (at most one block's worth per call) as a new interleaved Int16Array;
    // shorter at the end of the song, empty once it has ended.
    render(frames) {
      const n = Math.min(frames, BLOCK_FRAMES);
      const got = this.lib.exports.pellowin_song_render(this.handle, this.out, n);
      return new Int16Array(this.lib.memory().buffer, this.out, 2 * got).slice();
    }

    // The levels of the frames the last render() returned, 1 being full scale:
    //   { frames, master: { peak: [left, right], rms: [left, right] },
    //     channels: [{ peak, rms, playing }, ... 32] }
    // master from the 16-bit samples returned; each channel from what it adds to the mix before the
    // effects (left and right together) over the 128-frame slices the chunk overlaps, 0 when muted;
    // playing: a voice of the channel sounded in them (true under a mute too).
    meters() {
      this.lib.exports.pellowin_song_meters(this.handle, this.meterOut);
      const buffer = this.lib.memory().buffer;
      const f = new Float32Array(buffer, this.meterOut, METERS_WORDS);
      const u = new Uint32Array(buffer, this.meterOut, METERS_WORDS);
      const playing = u[69];
      const channels = [];
      for (let c = 0; c < TRACKER_CHANNELS; c++) {
        channels.push({ peak: f[5 + c], rms: f[5 + TRACKER_CHANNELS + c], playing: ((playing >>> c) & 1) === 1 });
      }
      return { frames: u[0], master: { peak: [f[1], f[2]], rms: [f[3], f[4]] }, channels };
    }

    // render as a new interleaved Float32Array: the mix at full scale 1 before its conversion to 16 bits,
    // from the same song and position; render and renderFloat calls may follow each other freely.
    renderFloat(frames) {
      const n = Math.min(frames, BLOCK_FRAMES);
      const got = this.lib.exports.pellowin_song_render_float(this.handle, this.out, n);
      return new Float32Array(this.lib.memory().buffer, this.out, 2 * got).slice();
    }

    position() {
      const e = this.lib.exports;
      const h = this.handle;
      return {
        order: e.pellowin_song_order_index(h),
        pattern: e.pellowin_song_pattern(h),
        row: e.pellowin_song_row(h),
        frame: Number(e.pellowin_song_frame(h)),
        ended: e.pellowin_song_ended(h) !== 0,
      };
    }

    // Back to the song's start, exactly as loaded; wrap, mutes and solos stay. Throws when memory ran out
    // (the song then plays on as before).
    restart() {
      const code = this.lib.exports.pellowin_song_restart(this.handle);
      if (code !== 0) throw new PellowinError(code, 'out of memory');
    }

    // Live edit: new SYNP bytes (from the compiler) replace the playing song's without stopping it.
    // Notes, effect tails and the position carry on; what the new bytes change is heard from the next
    // block rendered (at most BLOCK_FRAMES frames on); a later restart plays the new song from its
    // start. Bytes that do not load throw the loader's message and the song plays on untouched.
    update(bytes) {
      this.lib.withBytes(bytes, (ptr, size) => this.lib.withStatus((status) => this.lib.exports.pellowin_song_update(this.handle, ptr, size, status)));
      this.readInfo();
    }

    // Moves the playing position to `frame` (0 up to the song's length, exclusive), or to the start of
    // row `row` of order position `order`. Fast by default: a fresh start at that order position played
    // on to the target, for clicks and keys. With { exact: true } the frames from the target are those a
    // render from the song's start gives there, which can take the whole song's rendering.
    // A target out of range throws; wrap, mutes and solos stay.
    seek(frame, { exact = false } = {}) {
      const code = this.lib.exports.pellowin_song_seek_frame(this.handle, BigInt(frame), seekKind(exact));
      if (code !== 0) throw new PellowinError(code, code === 1 ? `no frame ${frame} in the song (0 to ${this.info.lengthFrames - 1})` : 'out of memory');
    }

    seekPosition(order, row, { exact = false } = {}) {
      const code = this.lib.exports.pellowin_song_seek_position(this.handle, order, row, seekKind(exact));
      if (code !== 0) throw new PellowinError(code, code === 1 ? `no order position ${order}, row ${row} in the song (order 0 to ${this.info.orderLength - 1}, rows 0 to 63)` : 'out of memory');
    }
    setWrap(on) { this.lib.exports.pellowin_song_set_wrap(this.handle, on ? 1 : 0); }

    // Channel 0..31 muted or soloed (while any is soloed, the others are silent), heard from the
    // next block; a channel out of range throws.
    setChannelMute(channel, on) { this.checkChannel(this.lib.exports.pellowin_song_set_channel_mute(this.handle, channel, on ? 1 : 0), channel); }
    setChannelSolo(channel, on) { this.checkChannel(this.lib.exports.pellowin_song_set_channel_solo(this.handle, channel, on ? 1 : 0), channel); }
    // Bit c set: channel c is silent by its mute or another channel's solo.
    silentChannels() { return this.lib.exports.pellowin_song_silent_channels(this.handle) >>> 0; }

    // Audition: notes played by hand on a channel, through its volume, pan and send and the bus and
    // master effects, heard from the next render whether the song plays or is paused; the song's own
    // frames stay its own. Notes are semitones from A-4 (0 = 440 Hz) up to 254; a channel, instrument
    // or note out of range throws. The first noteOn makes the audition stage (a second load of the
    // song) unless prepareAudition did. Paused, render returns every frame asked for, holding the
    // notes alone, and the song waits where it is.
    prepareAudition() { this.checkAudition(this.lib.exports.pellowin_song_prepare_audition(this.handle), 'prepareAudition()'); }
    noteOn(channel, instrument, note) {
      this.checkAudition(this.lib.exports.pellowin_song_note_on(this.handle, channel, instrument, note), `noteOn(${channel}, ${instrument}, ${note})`);
    }
    noteOff(channel, note) { this.checkAudition(this.lib.exports.pellowin_song_note_off(this.handle, channel, note), `noteOff(${channel}, ${note})`); }
    setPaused(on) { this.lib.exports.pellowin_song_set_paused(this.handle, on ? 1 : 0); }
    paused() { return this.lib.exports.pellowin_song_paused(this.handle) !== 0; }

    checkAudition(code, call) {
      if (code === 1) throw new PellowinError(code, `${call}: channels are 0 to ${TRACKER_CHANNELS - 1}, instruments 0 to ${this.info.instruments - 1}, notes 0 to 254`);
      if (code !== 0) throw new PellowinError(code, `${call}: out of memory`);
    }

    checkChannel(code, channel) {
      if (code !== 0) throw new PellowinError(code, `no channel ${channel} (channels are 0 to ${TRACKER_CHANNELS - 1})`);
    }

    free() {
      if (!this.handle) return;
      this.lib.exports.pellowin_song_free(this.handle);
      this.lib.exports.free(this.out);
      this.lib.exports.free(this.meterOut);
      this.handle = 0;
      this.out = 0;
      this.meterOut = 0;
    }
  }

  class Library {
    constructor(instance) {
      this.exports = instance.exports;
      // The module sets up its C runtime (static constructors) once, before any call.
      if (this.exports._initialize) this.exports._initialize();
    }

    memory() { return this.exports.memory; }
    version() { return this.readString(this.exports.pellowin_version_string()); }

    readString(ptr) {
      const bytes = new Uint8Array(this.memory().buffer, ptr);
      let end = 0;
      while (bytes[end] !== 0) end++;
      return new TextDecoder().decode(bytes.subarray(0, end));
    }

    // Runs fn(statusPointer) with a fresh status record; throws the record's message when fn fails.
    withStatus(fn) {
      const status = this.exports.malloc(STATUS_BYTES);
      if (!status) throw new PellowinError(4, 'out of memory');
      try {
        const result = fn(status);
        const code = new Int32Array(this.memory().buffer, status, 1)[0];
        if (code !== 0) throw new PellowinError(code, this.readString(status + 4));
        return result;
      } finally {
        this.exports.free(status);
      }
    }

    // Copies bytes into the module's memory for the duration of fn(pointer, length).
    withBytes(bytes, fn) {
      const ptr = this.exports.malloc(Math.max(bytes.length, 1));
      if (!ptr) throw new PellowinError(4, 'out of memory');
      try {
        new Uint8Array(this.memory().buffer, ptr, bytes.length).set(bytes);
        return fn(ptr, bytes.length);
      } finally {
        this.exports.free(ptr);
      }
    }

    // A Song from SYNP bytes; throws the loader's message (with its byte offset) when they do not load.
    load(bytes) {
      const handle = this.withBytes(bytes, (ptr, size) => this.withStatus((status) => this.exports.pellowin_song_load(ptr, size, status)));
      return new Song(this, handle);
    }

    loadBuiltin() {
      return new Song(this, this.withStatus((status) => this.exports.pellowin_song_load_builtin(status)));
    }

    // Whether the bytes look like a song file (pellowin_probe_song: the "SYNP" tag and room for the
    // header); a quick check of the tag, not a promise that the song loads.
    probeSong(bytes) {
      return this.withBytes(bytes, (ptr, size) => this.exports.pellowin_probe_song(ptr, size)) !== 0;
    }

    // SYNP bytes compiled from song source text; throws "LINE:COLUMN: reason" when it does not compile.
    compile(text) {
      const source = new TextEncoder().encode(text);
      const out = this.exports.malloc(8); // uint8_t** then size_t*
      if (!out) throw new PellowinError(4, 'out of memory');
      try {
        this.withBytes(source, (ptr, size) => this.withStatus((status) => this.exports.pellowin_compile_source(ptr, size, out, out + 4, status)));
        const [bytesPtr, size] = new Uint32Array(this.memory().buffer, out, 2);
        const bytes = new Uint8Array(this.memory().buffer, bytesPtr, size).slice();
        this.exports.pellowin_free_bytes(bytesPtr);
        return bytes;
      } finally {
        this.exports.free(out);
      }
    }
  }

  // Song bytes or source text: a SYNP file starts with its tag, anything else is taken as source text.
  function isSynp(bytes) {
    return bytes.length >= 4 && bytes[0] === 0x53 && bytes[1] === 0x59 && bytes[2] === 0x4e && bytes[3] === 0x50;
  }

  async function instantiate(wasmBytes) {
    const { instance } = await WebAssembly.instantiate(wasmBytes, systemImports());
    return new Library(instance);
  }

  // ---- Which module to load -------------------------------------------------------------------------
  // pellowin-simd.wasm is the same library with its kernels in 128-bit WebAssembly SIMD (the same bytes
  // out, faster); pellowin.wasm, beside it, runs on engines without SIMD. The engine is asked with the
  // smallest module that uses a SIMD instruction: one function returning i8x16.splat(i32.const 0).
  const SIMD_PROBE = new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
    0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // types: () -> v128
    0x03, 0x02, 0x01, 0x00, // one function of type 0
    0x0a, 0x08, 0x01, 0x06, 0x00, 0x41, 0x00, 0xfd, 0x0f, 0x0b, // code: i32.const 0; i8x16.splat; end
  ]);

  function simdSupported() {
    try {
      return typeof WebAssembly === 'object' && WebAssembly.validate(SIMD_PROBE);
    } catch (_) {
      return false;
    }
  }

  // The module's file for this engine, given where pellowin.wasm is: pellowin-simd.wasm beside it when
  // the engine runs SIMD.
  function moduleUrl(plainUrl) {
    return simdSupported() ? String(plainUrl).replace(/pellowin\.wasm$/, 'pellowin-simd.wasm') : String(plainUrl);
  }

  // The module's bytes fetched for this engine: { url, bytes }. A site without the SIMD module falls
  // back to pellowin.wasm.
  async function fetchModule(plainUrl) {
    const urls = [...new Set([moduleUrl(plainUrl), String(plainUrl)])];
    let failure = '';
    for (const url of urls) {
      const response = await fetch(url);
      if (response.ok) return { url, bytes: await response.arrayBuffer() };
      failure += `${failure ? '; ' : ''}cannot fetch ${url}: ${response.status}`;
    }
    throw new Error(failure);
  }
  // ------------------------------------------------------------------------------------------------------

  const api = { SAMPLE_RATE, BLOCK_FRAMES, TRACKER_CHANNELS, PellowinError, instantiate, isSynp, simdSupported, moduleUrl, fetchModule };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.Pellowin = api;
})(typeof self !== 'undefined' ? self : this);
