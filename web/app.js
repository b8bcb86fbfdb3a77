// The page's main thread: controls, position display, scopes, opening songs and saving WAV files.
//
// The worker renders, the audio worklet plays; this thread only relays the user's wishes and draws.
// It never touches samples except through the AnalyserNode that the scopes read.
(function () {
  'use strict';

  const RATE = 44100;
  const $ = (id) => document.getElementById(id);
  const ui = {
    play: $('play'), restart: $('restart'), elapsed: $('elapsed'), total: $('total'), underruns: $('underruns'),
    progress: $('progress'), order: $('order'), pattern: $('pattern'), row: $('row'), tempo: $('tempo'),
    scope: $('scope'), spectrum: $('spectrum'), error: $('error'), file: $('file'), download: $('download'),
    wavProgress: $('wav-progress'), songName: $('song-name'), version: $('version'), renderTime: $('render-time'),
    drop: $('drop'),
  };

  // What the page knows, also read by the browser tests through window.pellowin.
  const state = {
    ready: false,
    playing: false,
    generation: 0,
    song: null, // {name, info}
    marks: [], // [frame, order, pattern, row], in the order the rows were rendered
    worklet: { framesPlayed: 0, underruns: 0, digest: 0, ended: false, generation: 0 },
    renderTimes: { count: 0, total: 0, longest: 0 },
    error: '',
    audioError: '',
  };
  window.pellowin = { state };

  const worker = new Worker('synth-worker.js');
  const feed = new MessageChannel(); // worker -> worklet, blocks and their acknowledgements
  let context = null;
  let node = null;
  let analyser = null;

  async function setUpAudio() {
    // Created suspended until the first gesture; the worklet waits for blocks from the start.
    context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('player-worklet.js');
    node = new AudioWorkletNode(context, 'pellowin-player', { numberOfInputs: 0, outputChannelCount: [2] });
    analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    analyser.smoothingTimeConstant = 0.6;
    node.connect(analyser);
    analyser.connect(context.destination);
    node.port.onmessage = (event) => onWorklet(event.data);
    node.port.postMessage({ type: 'feed', port: feed.port2 }, [feed.port2]);
  }

  function onWorklet(message) {
    if (message.type !== 'status' || message.generation !== state.generation) return;
    state.worklet = message;
    if (message.ended && state.playing) {
      state.playing = false;
      node.port.postMessage({ type: 'pause' });
      showPlaying();
    }
  }

  worker.onmessage = (event) => {
    const m = event.data;
    switch (m.type) {
      case 'song':
        state.generation = m.generation;
        state.song = { name: m.name, info: m.info };
        state.marks = [];
        state.worklet = { framesPlayed: 0, underruns: 0, digest: 0, ended: false, generation: m.generation };
        state.ready = true;
        ui.songName.textContent = m.name;
        ui.version.textContent = `libpellowin ${m.version}, WebAssembly`;
        ui.total.textContent = clock(m.info.lengthFrames / RATE);
        ui.tempo.textContent = `${m.info.bpm} bpm`;
        ui.play.disabled = false;
        ui.restart.disabled = false;
        ui.download.disabled = false;
        break;
      case 'marks':
        if (m.generation === state.generation) state.marks.push(...m.marks);
        state.renderTimes = m.renderTimes;
        break;
      case 'error':
        showError(`${m.name}: ${m.message}`);
        break;
      case 'fatal':
        showError(m.message);
        break;
      case 'wav-progress':
        ui.wavProgress.hidden = false;
        ui.wavProgress.firstElementChild.style.width = `${(100 * m.done / m.total).toFixed(1)}%`;
        break;
      case 'wav':
        saveWav(m.name, m.wav);
        break;
    }
  };

  function showError(text) {
    state.error = text;
    ui.error.textContent = text;
    ui.error.hidden = false;
  }

  function saveWav(name, wav) {
    ui.wavProgress.hidden = true;
    ui.download.disabled = false;
    const url = URL.createObjectURL(new Blob([wav], { type: 'audio/wav' }));
    const a = document.createElement('a');
    a.href = url;
    a.download = `${name.replace(/\s*\(built in\)$/, '').replace(/\.(synp|song|txt)$/i, '') || 'song'}.wav`;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // Browsers keep audio off until the user clicks or presses a key: the first one switches it on.
  function wakeAudio() {
    if (context && context.state !== 'running') context.resume();
  }

  function setPlaying(on) {
    if (!state.ready || !node) return;
    if (on && state.worklet.ended) restart();
    state.playing = on;
    wakeAudio();
    node.port.postMessage({ type: on ? 'play' : 'pause' });
    showPlaying();
  }

  function showPlaying() {
    ui.play.textContent = state.playing ? 'Pause' : 'Play';
    ui.play.setAttribute('aria-pressed', String(state.playing));
  }

  function restart() {
    state.worklet.ended = false;
    worker.postMessage({ type: 'restart' });
  }

  ui.play.addEventListener('click', () => setPlaying(!state.playing));
  ui.restart.addEventListener('click', () => { restart(); setPlaying(true); });
  ui.download.addEventListener('click', () => {
    ui.download.disabled = true;
    worker.postMessage({ type: 'wav' });
  });

  document.addEventListener('pointerdown', wakeAudio, { capture: true });
  document.addEventListener('keydown', (event) => {
    wakeAudio();
    if (event.code !== 'Space' || event.target === ui.file) return;
    // Space is the play key everywhere on the page, also over a focused button.
    event.preventDefault();
    if (!event.repeat) setPlaying(!state.playing);
  });
  document.addEventListener('keyup', (event) => { if (event.code === 'Space') event.preventDefault(); });

  async function openFile(file) {
    if (!file) return;
    const bytes = await file.arrayBuffer();
    ui.error.hidden = true;
    state.error = '';
    worker.postMessage({ type: 'open', name: file.name, bytes }, [bytes]);
  }

  ui.file.addEventListener('change', () => { openFile(ui.file.files[0]); ui.file.value = ''; });
  let dragDepth = 0;
  document.addEventListener('dragenter', (e) => { e.preventDefault(); dragDepth++; ui.drop.hidden = false; });
  document.addEventListener('dragleave', () => { if (--dragDepth <= 0) { dragDepth = 0; ui.drop.hidden = true; } });
  document.addEventListener('dragover', (e) => e.preventDefault());
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    ui.drop.hidden = true;
    if (e.dataTransfer.files.length > 0) {
      openFile(e.dataTransfer.files[0]);
    } else {
      // Song source text dragged from another window rather than a file.
      const text = e.dataTransfer.getData('text/plain');
      if (text) openFile(new File([text], 'dropped text', { type: 'text/plain' }));
    }
  });

  function clock(seconds) {
    const s = Math.floor(seconds);
    return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
  }

  // The row being heard: the last row mark at or before the frames played.
  function positionAt(frame) {
    const marks = state.marks;
    let lo = 0;
    let hi = marks.length - 1;
    if (hi < 0 || marks[0][0] > frame) return null;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (marks[mid][0] <= frame) lo = mid; else hi = mid - 1;
    }
    return marks[lo];
  }

  const scopeData = new Float32Array(2048);
  const spectrumData = new Uint8Array(1024);

  function drawScope() {
    const c = ui.scope.getContext('2d');
    const { width, height } = ui.scope;
    c.clearRect(0, 0, width, height);
    c.strokeStyle = '#5ad1b0';
    c.lineWidth = 1.5;
    c.beginPath();
    analyser.getFloatTimeDomainData(scopeData);
    const n = scopeData.length;
    for (let i = 0; i < n; i++) {
      const x = (i / (n - 1)) * width;
      const y = (0.5 - scopeData[i] * 0.5) * height;
      if (i === 0) c.moveTo(x, y); else c.lineTo(x, y);
    }
    c.stroke();
  }

  // Bars on a logarithmic frequency axis from 30 Hz to 20 kHz.
  function drawSpectrum() {
    const c = ui.spectrum.getContext('2d');
    const { width, height } = ui.spectrum;
    c.clearRect(0, 0, width, height);
    analyser.getByteFrequencyData(spectrumData);
    const bars = 96;
    const binHz = RATE / analyser.fftSize;
    const barWidth = width / bars;
    for (let b = 0; b < bars; b++) {
      const f0 = 30 * Math.pow(20000 / 30, b / bars);
      const f1 = 30 * Math.pow(20000 / 30, (b + 1) / bars);
      let peak = 0;
      for (let k = Math.floor(f0 / binHz); k <= Math.min(spectrumData.length - 1, Math.ceil(f1 / binHz)); k++) {
        peak = Math.max(peak, spectrumData[k]);
      }
      const h = (peak / 255) * height;
      c.fillStyle = `hsl(${165 - b}, 60%, ${40 + peak / 10}%)`;
      c.fillRect(b * barWidth, height - h, barWidth - 1, h);
    }
  }

  function frame() {
    const w = state.worklet;
    if (state.song) {
      const played = w.framesPlayed;
      ui.elapsed.textContent = clock(played / RATE);
      const share = Math.min(100, (100 * played) / state.song.info.lengthFrames);
      ui.progress.firstElementChild.style.width = `${share.toFixed(2)}%`;
      ui.progress.setAttribute('aria-valuenow', share.toFixed(0));
      const p = positionAt(played);
      if (p) {
        ui.order.textContent = `${p[1]} / ${state.song.info.orderLength}`;
        ui.pattern.textContent = String(p[2]);
        ui.row.textContent = String(p[3]).padStart(2, '0');
      }
      ui.underruns.textContent = `underruns ${w.underruns}`;
      ui.underruns.classList.toggle('bad', w.underruns > 0);
      const t = state.renderTimes;
      if (t.count) ui.renderTime.textContent = `block render ${(t.total / t.count).toFixed(1)} ms average, ${t.longest.toFixed(1)} ms longest`;
    }
    if (analyser) {
      drawScope();
      drawSpectrum();
    }
    requestAnimationFrame(frame);
  }

  setUpAudio()
    .catch((error) => {
      state.audioError = error.message;
      showError(`audio is not available in this browser: ${error.message}`);
    })
    .finally(() => {
      worker.postMessage({ type: 'init', feed: feed.port1, wasmUrl: 'pellowin.wasm' }, [feed.port1]);
      requestAnimationFrame(frame);
    });
})();
