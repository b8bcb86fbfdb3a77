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
      this.out = lib.exports.malloc(BLOCK_FRAMES * 4);
      if (!this.out) throw new PellowinError(4, 'out of memory');
      const e = lib.exports;
      const h = handle;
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

    restart() { this.lib.exports.pellowin_song_restart(this.handle); }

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

    checkChannel(code, channel) {
      if (code !== 0) throw new PellowinError(code, `no channel ${channel} (channels are 0 to ${TRACKER_CHANNELS - 1})`);
    }

    free() {
      if (!this.handle) return;
      this.lib.exports.pellowin_song_free(this.handle);
      this.lib.exports.free(this.out);
      this.handle = 0;
      this.out = 0;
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
