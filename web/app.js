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
    tempoDetail: $('tempo-detail'), scope: $('scope'), spectrum: $('spectrum'), error: $('error'), open: $('open'),
    file: $('file'), download: $('download'), wavStatus: $('wav-status'), wavProgress: $('wav-progress'),
    wavPercent: $('wav-percent'), songName: $('song-name'), version: $('version'), renderTime: $('render-time'),
    drop: $('drop'), volume: $('volume'), mute: $('mute'),
  };
  const reducedMotion = window.matchMedia('(prefers-reduced-motion: reduce)');

  // What the page knows, also read by the browser tests through window.pellowin.
  const state = {
    ready: false,
    playing: false,
    // Every start, restart, seek and song gets a new number from this page; messages from the worker
    // and the worklet carry the number they were made under, and those of an older one are dropped.
    generation: 0,
    song: null, // {name, info, rowsPerBeat, beatsPerMinute}
    marks: [], // [frame, order, pattern, row], in the order the rows were rendered
    worklet: { framesPlayed: 0, underruns: 0, digest: 0, ended: false, generation: 0 },
    seeked: null, // {generation, frame} of the last seek the worker has done
    renderTimes: { count: 0, total: 0, longest: 0 },
    wavPercent: null,
    error: '',
    audioError: '',
  };
  let nextGeneration = 1;
  window.pellowin = { state };

  const worker = new Worker('synth-worker.js');
  const feed = new MessageChannel(); // worker -> worklet, blocks and their acknowledgements
  let context = null;
  let node = null;
  let analyser = null;
  let gain = null;

  async function setUpAudio() {
    // Created suspended until the first gesture; the worklet waits for blocks from the start.
    context = new AudioContext({ sampleRate: RATE, latencyHint: 'interactive' });
    await context.audioWorklet.addModule('player-worklet.js');
    node = new AudioWorkletNode(context, 'pellowin-player', { numberOfInputs: 0, outputChannelCount: [2] });
    analyser = context.createAnalyser();
    analyser.fftSize = 2048;
    analyser.smoothingTimeConstant = 0.6;
    // The scopes see the song as rendered; the volume only changes what is heard.
    gain = context.createGain();
    gain.gain.value = audibleGain();
    node.connect(analyser);
    analyser.connect(gain);
    gain.connect(context.destination);
    window.pellowin.gain = gain;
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
    if (!state.playing) requestDraw(); // while playing, the drawing loop shows it
  }

  // A fresh start of the playing position under a new generation: nothing of the old one counts.
  function beginGeneration(frame) {
    state.generation = nextGeneration++;
    state.marks = [];
    state.worklet = Object.assign({}, state.worklet, { framesPlayed: frame, ended: false, generation: state.generation });
    requestDraw();
    return state.generation;
  }

  worker.onmessage = (event) => {
    const m = event.data;
    switch (m.type) {
      case 'song':
        if (m.generation >= state.generation) {
          state.generation = m.generation;
          state.marks = [];
          state.worklet = Object.assign({}, state.worklet, { framesPlayed: 0, digest: 0, ended: false, generation: m.generation });
        }
        state.song = Object.assign({ name: m.name, info: m.info }, tempoOf(m.info));
        state.ready = true;
        ui.songName.textContent = m.name;
        ui.version.textContent = `libpellowin ${m.version}, WebAssembly`;
        ui.total.textContent = clock(m.info.lengthFrames / RATE);
        ui.progress.setAttribute('aria-valuemax', String(Math.floor(m.info.lengthSeconds)));
        showTempo();
        ui.play.disabled = false;
        ui.restart.disabled = false;
        ui.download.disabled = state.wavPercent !== null;
        showMediaMetadata();
        requestDraw();
        break;
      case 'seeked':
        seekDone(m);
        break;
      case 'marks':
        if (m.generation === state.generation) {
          state.marks.push(...m.marks);
          if (!state.playing) requestDraw(); // a seek while paused: show where it landed
        }
        state.renderTimes = m.renderTimes;
        break;
      case 'error':
        showError(`${m.name}: ${m.message}`);
        break;
      case 'fatal':
        showError(m.message);
        break;
      case 'wav-progress':
        showWavProgress(m.done / m.total);
        break;
      case 'wav':
        showWavProgress(null);
        saveWav(m.name, m.wav);
        break;
    }
  };

  function showError(text) {
    state.error = text;
    ui.error.textContent = text;
    ui.error.hidden = false;
  }

  // The tempo as a musician counts it, in beats a minute. A song file stores bpm and speed, which
  // give rows a second, but not how many rows make a beat; that is taken as the power of two that
  // puts the tempo above 100 and at most 200 beats a minute (the built-in song: 24 rows a second,
  // 8 rows a beat, 180 BPM, as its source says). A song written half- or double-time reads as the
  // same tempo, which is how a musician would count it too.
  function tempoOf(info) {
    const rowsPerMinute = info.rowsPerSecond * 60;
    if (!(rowsPerMinute > 0)) return { rowsPerBeat: 0, beatsPerMinute: 0 };
    let rowsPerBeat = 1;
    while (rowsPerMinute / rowsPerBeat > 200) rowsPerBeat *= 2;
    while (rowsPerBeat > 1 && rowsPerMinute / (rowsPerBeat / 2) <= 200) rowsPerBeat /= 2;
    // Rows slower than 100 a minute: each row is taken as a beat.
    return { rowsPerBeat, beatsPerMinute: rowsPerMinute / rowsPerBeat };
  }

  function showTempo() {
    const { info, rowsPerBeat, beatsPerMinute } = state.song;
    ui.tempo.textContent = beatsPerMinute ? `${Math.round(beatsPerMinute)} BPM` : '–';
    ui.tempoDetail.textContent = `bpm ${info.bpm}, speed ${info.speed}`;
    ui.tempo.parentElement.title = `the file's bpm ${info.bpm} and speed ${info.speed}: ` +
      `${info.rowsPerSecond.toFixed(2)} rows a second, counted as ${rowsPerBeat} rows a beat`;
  }

  function showWavProgress(share) {
    state.wavPercent = share === null ? null : Math.floor(100 * share);
    ui.wavStatus.hidden = share === null;
    ui.download.disabled = share !== null;
    if (share === null) return;
    ui.wavProgress.value = state.wavPercent;
    ui.wavPercent.textContent = `${state.wavPercent}%`;
  }

  function saveWav(name, wav) {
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
    requestDraw();
  }

  // The label says what a press does; the state is not repeated as a toggle.
  function showPlaying() {
    ui.play.textContent = state.playing ? 'Pause' : 'Play';
    if ('mediaSession' in navigator) navigator.mediaSession.playbackState = state.playing ? 'playing' : 'paused';
    showMediaPosition();
  }

  // Back to the song's start; playing or paused stays as it was.
  function restart() {
    if (!state.ready) return;
    const generation = beginGeneration(0);
    worker.postMessage({ type: 'restart', generation });
  }

  // Seeks go to the worker one at a time; while one is under way only the latest wish waits, so that
  // dragging across the bar does not queue a seek for every pointer move. Steps by order positions
  // pressed meanwhile add up, and count from where the seek under way lands.
  let seekBusy = false;
  let seekWaiting = null; // {frame} or {order, row} or {step}
  let orderHint = { generation: -1, order: 0 }; // where the last seek landed, until its rows arrive

  function seek(target) {
    if (!state.ready) return;
    if (seekBusy) {
      if (target.step !== undefined && seekWaiting && seekWaiting.step !== undefined) target = { step: seekWaiting.step + target.step };
      seekWaiting = target;
      return;
    }
    if (target.step !== undefined) {
      const order = currentOrder() + target.step;
      if (order < 0 || order >= state.song.info.orderLength) return;
      target = { order, row: 0 };
    }
    seekBusy = true;
    const generation = beginGeneration(target.frame !== undefined ? target.frame : state.worklet.framesPlayed);
    worker.postMessage(Object.assign({ type: 'seek', generation }, target));
  }

  function seekDone(m) {
    seekBusy = false;
    if (m.generation === state.generation) {
      state.seeked = { generation: m.generation, frame: m.frame };
      orderHint = { generation: m.generation, order: m.order };
      state.worklet = Object.assign({}, state.worklet, { framesPlayed: m.frame });
      if (m.message) showError(m.message);
      showMediaPosition();
      requestDraw();
    }
    if (seekWaiting) {
      const next = seekWaiting;
      seekWaiting = null;
      seek(next);
    }
  }

  function seekSeconds(seconds) {
    if (!state.song) return;
    const last = state.song.info.lengthFrames - 1;
    seek({ frame: Math.max(0, Math.min(last, Math.round(seconds * RATE))) });
  }

  function currentOrder() {
    const p = positionAt(state.worklet.framesPlayed);
    if (p) return p[1];
    return orderHint.generation === state.generation ? orderHint.order : 0;
  }

  // One order position back or on; past the first or the last one nothing happens.
  function stepOrder(by) {
    if (state.song) seek({ step: by });
  }

  ui.play.addEventListener('click', () => setPlaying(!state.playing));
  ui.restart.addEventListener('click', restart);
  ui.download.addEventListener('click', () => {
    showWavProgress(0);
    worker.postMessage({ type: 'wav' });
  });
  ui.open.addEventListener('click', () => ui.file.click());

  // The volume and mute act on the page's gain node: the synthesizer's samples stay as rendered.
  function audibleGain() {
    if (ui.mute.getAttribute('aria-pressed') === 'true') return 0;
    const v = Number(ui.volume.value) / 100;
    return v * v; // a slider that feels even: loudness follows the square of the amplitude more closely
  }
  function applyVolume() {
    if (gain) gain.gain.setTargetAtTime(audibleGain(), context.currentTime, 0.015);
  }
  ui.volume.addEventListener('input', applyVolume);
  ui.mute.addEventListener('click', () => {
    ui.mute.setAttribute('aria-pressed', String(ui.mute.getAttribute('aria-pressed') !== 'true'));
    applyVolume();
  });

  // The bar: a press seeks to its point, a drag follows the pointer.
  function seekToPointer(event) {
    if (!state.song) return;
    const box = ui.progress.getBoundingClientRect();
    const share = Math.max(0, Math.min(1, (event.clientX - box.left) / box.width));
    seekSeconds((share * state.song.info.lengthFrames) / RATE);
  }
  ui.progress.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    ui.progress.setPointerCapture(event.pointerId);
    seekToPointer(event);
  });
  ui.progress.addEventListener('pointermove', (event) => {
    if (ui.progress.hasPointerCapture(event.pointerId)) seekToPointer(event);
  });

  document.addEventListener('pointerdown', wakeAudio, { capture: true });
  document.addEventListener('keydown', (event) => {
    wakeAudio();
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    // The volume slider keeps its own arrow and Home keys.
    if (event.target === ui.volume && event.code !== 'Space') return;
    switch (event.code) {
      case 'Space':
        // Space is the play key everywhere on the page, also over a focused button.
        event.preventDefault();
        if (!event.repeat) setPlaying(!state.playing);
        break;
      case 'ArrowLeft':
        event.preventDefault();
        stepOrder(-1);
        break;
      case 'ArrowRight':
        event.preventDefault();
        stepOrder(1);
        break;
      case 'Home':
        event.preventDefault();
        restart();
        break;
    }
  });
  document.addEventListener('keyup', (event) => { if (event.code === 'Space') event.preventDefault(); });

  // The system's media keys and lock-screen controls.
  function showMediaMetadata() {
    if (!('mediaSession' in navigator) || typeof MediaMetadata === 'undefined') return;
    navigator.mediaSession.metadata = new MediaMetadata({ title: state.song.name, artist: 'Pellowin', album: 'Pellowin player' });
    showMediaPosition();
  }
  function showMediaPosition() {
    if (!('mediaSession' in navigator) || !navigator.mediaSession.setPositionState || !state.song) return;
    const duration = state.song.info.lengthFrames / RATE;
    try {
      navigator.mediaSession.setPositionState({ duration, playbackRate: 1, position: Math.min(duration, state.worklet.framesPlayed / RATE) });
    } catch (_) {
      // An older browser that rejects a field: the position is left out.
    }
  }
  if ('mediaSession' in navigator) {
    const handlers = {
      play: () => setPlaying(true),
      pause: () => setPlaying(false),
      seekto: (d) => seekSeconds(d.seekTime),
      seekforward: (d) => seekSeconds(state.worklet.framesPlayed / RATE + (d.seekOffset || 10)),
      seekbackward: (d) => seekSeconds(state.worklet.framesPlayed / RATE - (d.seekOffset || 10)),
      previoustrack: () => stepOrder(-1),
      nexttrack: () => stepOrder(1),
    };
    for (const [action, handler] of Object.entries(handlers)) {
      try {
        navigator.mediaSession.setActionHandler(action, handler);
      } catch (_) {
        // This browser does not know the action.
      }
    }
  }

  async function openFile(file) {
    if (!file) return;
    const bytes = await file.arrayBuffer();
    ui.error.hidden = true;
    state.error = '';
    // The number the new song will play under; the current song keeps its own if this one fails.
    worker.postMessage({ type: 'open', name: file.name, bytes, generation: nextGeneration++ }, [bytes]);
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

  // The display is drawn in animation frames while the song plays and once after each change while it
  // is paused, so a paused page does no work. Under prefers-reduced-motion the numbers follow four times
  // a second and the scopes once a second, and nothing moves while paused.
  let drawPending = false;
  let reducedTimer = 0;
  let lastScopes = -Infinity;

  function requestDraw() {
    if (drawPending) return;
    drawPending = true;
    requestAnimationFrame(frame);
  }

  function frame(now) {
    drawPending = false;
    showPosition();
    const reduced = reducedMotion.matches;
    if (analyser && (!reduced || now - lastScopes >= 1000 || !state.playing)) {
      lastScopes = now;
      drawScope();
      drawSpectrum();
    }
    if (!state.playing) return;
    if (!reduced) {
      requestDraw();
    } else if (!reducedTimer) {
      reducedTimer = setTimeout(() => { reducedTimer = 0; requestDraw(); }, 250);
    }
  }

  function showPosition() {
    const w = state.worklet;
    if (!state.song) return;
    const length = state.song.info.lengthFrames;
    const played = w.ended ? length : w.framesPlayed;
    setText(ui.elapsed, clock(played / RATE));
    const share = Math.min(100, (100 * played) / length);
    setStyleWidth(ui.progress.firstElementChild, `${share.toFixed(2)}%`);
    setAttr(ui.progress, 'aria-valuenow', String(Math.floor(played / RATE)));
    setAttr(ui.progress, 'aria-valuetext', `${clock(played / RATE)} of ${clock(length / RATE)}${w.ended ? ', ended' : ''}`);
    // At the end the last row heard stays on show.
    const p = positionAt(Math.min(played, length - 1));
    if (p) {
      setText(ui.order, `${p[1]} / ${state.song.info.orderLength}`);
      setText(ui.pattern, String(p[2]));
      setText(ui.row, String(p[3]).padStart(2, '0'));
    }
    setText(ui.underruns, `underruns ${w.underruns}`);
    ui.underruns.classList.toggle('bad', w.underruns > 0);
    const t = state.renderTimes;
    if (t.count) setText(ui.renderTime, `block render ${(t.total / t.count).toFixed(1)} ms average, ${t.longest.toFixed(1)} ms longest`);
  }

  // The display's text and attributes are written only when they change: an equal write still costs
  // the browser a layout.
  function setText(element, text) { if (element.textContent !== text) element.textContent = text; }
  function setAttr(element, name, value) { if (element.getAttribute(name) !== value) element.setAttribute(name, value); }
  function setStyleWidth(element, width) { if (element.style.width !== width) element.style.width = width; }

  setUpAudio()
    .catch((error) => {
      state.audioError = error.message;
      showError(`audio is not available in this browser: ${error.message}`);
    })
    .finally(() => {
      worker.postMessage({ type: 'init', feed: feed.port1, wasmUrl: 'pellowin.wasm', generation: nextGeneration++ }, [feed.port1]);
      requestDraw();
    });
})();
