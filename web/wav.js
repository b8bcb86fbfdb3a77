// 16-bit stereo 44100 Hz WAV files, laid out byte for byte as `synp render -o song.wav` writes them.
(function (root) {
  'use strict';

  const HEADER_BYTES = 44;
  // Where the machine's own 16-bit order is the file's, the samples are copied in one go.
  const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

  // The canonical RIFF layout: "RIFF" size "WAVE", a 16-byte PCM "fmt " chunk, then the "data" chunk.
  function encode(samples) {
    const dataBytes = samples.length * 2;
    const buffer = new ArrayBuffer(HEADER_BYTES + dataBytes);
    const view = new DataView(buffer);
    const tag = (offset, text) => { for (let i = 0; i < 4; i++) view.setUint8(offset + i, text.charCodeAt(i)); };
    tag(0, 'RIFF');
    view.setUint32(4, HEADER_BYTES - 8 + dataBytes, true);
    tag(8, 'WAVE');
    tag(12, 'fmt ');
    view.setUint32(16, 16, true); // chunk size
    view.setUint16(20, 1, true); // PCM
    view.setUint16(22, 2, true); // channels
    view.setUint32(24, 44100, true); // frames a second
    view.setUint32(28, 44100 * 4, true); // bytes a second
    view.setUint16(32, 4, true); // bytes a frame
    view.setUint16(34, 16, true); // bits a sample
    tag(36, 'data');
    view.setUint32(40, dataBytes, true);
    if (LITTLE_ENDIAN) {
      new Int16Array(buffer, HEADER_BYTES, samples.length).set(samples);
    } else {
      const pcm = new DataView(buffer, HEADER_BYTES);
      for (let i = 0; i < samples.length; i++) pcm.setInt16(2 * i, samples[i], true);
    }
    return buffer;
  }

  const api = { encode };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.PellowinWav = api;
})(typeof self !== 'undefined' ? self : this);
