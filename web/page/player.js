// trevo in the browser: plays a dropped audio file, or the built-in demo,
// and draws the module (trevo.js: trevo.svp compiled to WebAssembly, with
// the native host's record builder) live into the canvas.
//
// The picture follows the audio clock, as in the live player: frame n is
// due once the sound heard has reached n / fps, every frame index is drawn
// once and in order (missed ones are caught up), and requestAnimationFrame
// only decides when the newest frame is shown.
'use strict';

(function () {
  const kWorkingRate = 44100;
  const kFrameRate = {num: 30, den: 1};
  const kSeekSeconds = 10;
  // Further behind than this (the tab slept, the machine stalled), the
  // frames in between are skipped instead of drawn all at once.
  const kMaxBacklogSeconds = 1;
  const kMaxCanvasSide = 8192;
  const kRecordBytes = 1540;

  const canvas = document.getElementById('screen');
  const panel = document.getElementById('panel');
  const prompt = document.getElementById('prompt');
  const messageLine = document.getElementById('message');
  const fileInput = document.getElementById('file');
  const params = new URLSearchParams(location.search);
  // Shifts the picture against the sound, in ms: positive draws later.
  const avOffset = (Number(params.get('av-offset')) || 0) / 1000;
  // What the module sees, as trevo's --gain: auto (the automatic gain, the
  // default) or a fixed factor (1: the samples as decoded). -1 stands for
  // auto in the wasm call.
  const gainText = params.get('gain') || 'auto';
  const gainValue = gainText === 'auto' ? -1 : /^[0-9]*\.?[0-9]+$/.test(gainText) ? Number(gainText) : NaN;

  let messageTimer = 0;
  function showMessage(text, {error = false, seconds = 0} = {}) {
    clearTimeout(messageTimer);
    messageLine.textContent = text;
    messageLine.classList.toggle('error', error);
    messageLine.hidden = false;
    if (seconds > 0) messageTimer = setTimeout(() => { messageLine.hidden = true; }, seconds * 1000);
  }
  function hideMessage() {
    clearTimeout(messageTimer);
    messageLine.hidden = true;
  }

  const AudioContextClass = window.AudioContext || window.webkitAudioContext;
  const OfflineContextClass = window.OfflineAudioContext || window.webkitOfflineAudioContext;
  const context2d = canvas.getContext('2d', {alpha: false});

  function missingFeature() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      return 'This browser has no WebAssembly (or it is turned off), which trevo needs to draw. ' +
             'A current Firefox, Chrome, Edge or Safari has it.';
    }
    if (!AudioContextClass || !OfflineContextClass) {
      return 'This browser has no Web Audio (or it is turned off), which trevo needs to play the music. ' +
             'A current Firefox, Chrome, Edge or Safari has it.';
    }
    if (!context2d) return 'This browser cannot draw into a canvas, which trevo needs.';
    if (typeof createTrevo !== 'function') {
      return 'trevo.js did not load: serve the whole folder, with trevo.js beside index.html.';
    }
    return '';
  }

  // What the page is doing: idle (the start panel), loading, playing,
  // paused, ended, or failed / unsupported (a message says why).
  let state = 'idle';
  let session = null;
  let audio = null;
  let needsGesture = false;
  let lastFile = null;

  const missing = missingFeature();
  window.trevoPage = {status, records};
  if (missing) {
    state = 'unsupported';
    panel.hidden = true;
    showMessage(missing, {error: true});
    return;
  }
  if (Number.isNaN(gainValue)) {
    state = 'failed';
    panel.hidden = true;
    showMessage('gain=' + gainText + ' in the address: give auto or a number of at least 0', {error: true});
    return;
  }

  // The canvas has one pixel per device pixel, at the window's size.
  let deviceSize = null;
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      deviceSize = box ? {width: box.inlineSize, height: box.blockSize} : null;
    });
    try {
      observer.observe(canvas, {box: 'device-pixel-content-box'});
    } catch (e) {
      observer.observe(canvas);
    }
  }
  function wantedCanvasSize() {
    const ratio = window.devicePixelRatio || 1;
    let width = Math.round(canvas.clientWidth * ratio);
    let height = Math.round(canvas.clientHeight * ratio);
    // The observer's count is exact where the product rounds either way;
    // under device emulation it may be in CSS pixels, so only when it agrees.
    if (deviceSize && Math.abs(deviceSize.width - width) <= 1 && Math.abs(deviceSize.height - height) <= 1) {
      width = deviceSize.width;
      height = deviceSize.height;
    }
    return {width: Math.min(kMaxCanvasSide, Math.max(1, width)), height: Math.min(kMaxCanvasSide, Math.max(1, height))};
  }
  function fitCanvas() {
    const size = wantedCanvasSize();
    if (canvas.width !== size.width) canvas.width = size.width;
    if (canvas.height !== size.height) canvas.height = size.height;
  }
  fitCanvas();

  function audioContext() {
    if (!audio) {
      try {
        audio = new AudioContextClass({sampleRate: kWorkingRate, latencyHint: 'interactive'});
      } catch (e) {
        audio = new AudioContextClass();
      }
    }
    return audio;
  }

  // Resumes the sound; a browser that wants a gesture first leaves the
  // context suspended, and the page asks for a click.
  function resumeAudio() {
    const context = audioContext();
    const resumed = context.resume ? context.resume() : Promise.resolve();
    const waited = new Promise((resolve) => setTimeout(resolve, 400));
    Promise.race([resumed, waited]).then(() => {
      needsGesture = context.state !== 'running' && state === 'playing';
      if (needsGesture) showMessage('Click anywhere to start the sound (the browser waits for a click).');
    });
  }

  // decodeAudioData with callbacks as well, for browsers whose version
  // returns no promise.
  function decode(context, bytes) {
    return new Promise((resolve, reject) => {
      const promise = context.decodeAudioData(bytes, resolve, reject);
      if (promise && promise.then) promise.then(resolve, reject);
    });
  }

  // Decoded at the working rate; more than two channels mixed to stereo by
  // Web Audio's own speaker rules.
  async function decodeToWorkingFormat(bytes) {
    const decoded = await decode(new OfflineContextClass(2, 1, kWorkingRate), bytes);
    if (decoded.numberOfChannels <= 2 || decoded.length === 0) return decoded;
    const mixer = new OfflineContextClass(2, decoded.length, kWorkingRate);
    const source = mixer.createBufferSource();
    source.buffer = decoded;
    source.connect(mixer.destination);
    source.start();
    return mixer.startRendering();
  }

  async function newInstance() {
    const trevo = await createTrevo();
    trevo._trevoSetFrameRate(kFrameRate.num, kFrameRate.den);
    trevo._trevoSetGain(gainValue);
    return trevo;
  }

  async function loadFile(file) {
    lastFile = file;
    stopSession();
    setState('loading');
    showMessage('Decoding ' + file.name + ' …');
    let buffer;
    try {
      buffer = await decodeToWorkingFormat(await file.arrayBuffer());
    } catch (e) {
      fail(file.name + ': this browser cannot decode it as audio' + (e && e.message ? ' (' + e.message + ')' : ''));
      return;
    }
    if (lastFile !== file) return;  // another file came while this one decoded
    if (buffer.length === 0) {
      fail(file.name + ': there is no audio in it');
      return;
    }
    try {
      await startSession(await newInstance(), buffer, file.name, true);
    } catch (e) {
      fail('trevo could not start: ' + (e && e.message ? e.message : e));
    }
  }

  async function playDemo() {
    lastFile = null;
    stopSession();
    setState('loading');
    showMessage('Making the demo …');
    try {
      const trevo = await newInstance();
      const samples = trevo._trevoTrackDemo();
      const buffer = audioContext().createBuffer(2, samples, kWorkingRate);
      const left = trevo._trevoTrackLeft() >> 2;
      const right = trevo._trevoTrackRight() >> 2;
      buffer.getChannelData(0).set(trevo.HEAPF32.subarray(left, left + samples));
      buffer.getChannelData(1).set(trevo.HEAPF32.subarray(right, right + samples));
      await startSession(trevo, buffer, 'the demo', false);
    } catch (e) {
      fail('trevo could not start: ' + (e && e.message ? e.message : e));
    }
  }

  // One play of one track: a fresh instance of the module (as a freshly
  // loaded library: frame n is what `trevo snapshot` draws for frame n), its
  // copy of the samples, and the sound from the start.
  async function startSession(trevo, buffer, name, copySamples) {
    if (copySamples) {
      const left = trevo._trevoTrackReserve(buffer.length) >> 2;
      trevo.HEAPF32.set(buffer.getChannelData(0), left);
      const right = trevo._trevoTrackRight() >> 2;
      trevo.HEAPF32.set(buffer.getChannelData(buffer.numberOfChannels > 1 ? 1 : 0), right);
    }
    trevo._trevoModuleInit();
    session = {
      trevo,
      buffer,
      name,
      frames: trevo._trevoFrameCount(),
      nextFrame: 0,
      shownFrame: -1,
      calls: 0,
      dropped: 0,
      source: null,
      startedAt: 0,
      startOffset: 0,
    };
    fitCanvas();
    context2d.fillStyle = '#000';
    context2d.fillRect(0, 0, canvas.width, canvas.height);
    setState('playing');
    showMessage('Playing ' + name, {seconds: 3});
    playFrom(0);
    resumeAudio();
  }

  function playFrom(seconds) {
    const context = audioContext();
    if (session.source) {
      session.source.onended = null;
      session.source.stop();
      session.source.disconnect();
    }
    const source = context.createBufferSource();
    source.buffer = session.buffer;
    source.connect(context.destination);
    source.start(0, seconds);
    session.source = source;
    session.startedAt = context.currentTime;
    session.startOffset = seconds;
  }

  function stopSession() {
    if (session && session.source) {
      session.source.stop();
      session.source.disconnect();
    }
    session = null;
  }

  // Seconds of the track heard now: the context's clock less the time the
  // sound takes to reach the speakers, and the chosen A/V offset.
  function outputLatency() {
    return audio ? (audio.outputLatency || audio.baseLatency || 0) : 0;
  }
  function heardPosition() {
    return session.startOffset + (audio.currentTime - session.startedAt) - outputLatency() - avOffset;
  }
  function frameAt(seconds) {
    return session.trevo._trevoFrameAtSample(Math.floor(seconds * kWorkingRate));
  }

  function drawFrame(frame) {
    session.trevo._trevoRenderFrame(frame, canvas.width, canvas.height);
    session.calls += 1;
  }

  function present(frame) {
    const trevo = session.trevo;
    const rgba = trevo._trevoFrameRgba();
    const bytes = new Uint8ClampedArray(trevo.HEAPU8.buffer, rgba, canvas.width * canvas.height * 4);
    context2d.putImageData(new ImageData(bytes, canvas.width, canvas.height), 0, 0);
    session.shownFrame = frame;
  }

  function onAnimationFrame() {
    requestAnimationFrame(onAnimationFrame);
    if (state !== 'playing' || !session) return;
    const position = heardPosition();
    if (position < 0) return;
    const ended = position >= session.buffer.duration;
    const due = Math.min(frameAt(position), session.frames - 1);
    if (due >= session.nextFrame) {
      const backlog = Math.ceil(kMaxBacklogSeconds * kFrameRate.num / kFrameRate.den);
      if (due - session.nextFrame > backlog) {
        session.dropped += due - session.nextFrame;
        session.nextFrame = due;
      }
      const size = wantedCanvasSize();
      if (size.width !== canvas.width || size.height !== canvas.height) fitCanvas();
      while (session.nextFrame <= due) drawFrame(session.nextFrame++);
      present(due);
    }
    if (ended) {
      setState('ended');
      prompt.textContent = 'Click or press Space to play ' + session.name + ' again';
    }
  }

  function setState(next) {
    state = next;
    panel.hidden = !(next === 'idle' || next === 'ended' || next === 'failed');
    document.body.classList.toggle('playing', next === 'playing');
  }

  function fail(text) {
    stopSession();
    setState('failed');
    prompt.textContent = 'Click anywhere to play the demo';
    showMessage(text, {error: true});
  }

  function togglePause() {
    if (state === 'playing') {
      setState('paused');
      audio.suspend();
      showMessage('Paused: Space to go on');
    } else if (state === 'paused') {
      setState('playing');
      hideMessage();
      resumeAudio();
    }
  }

  function seekBy(seconds) {
    if (!session || (state !== 'playing' && state !== 'paused')) return;
    const position = Math.max(0, heardPosition() + seconds);
    if (position >= session.buffer.duration) {
      playFrom(session.buffer.duration);
      return;
    }
    playFrom(position);
    // The animation goes on from where it is; the frames in between are not
    // drawn (a seek is not a stall to catch up on).
    session.nextFrame = frameAt(Math.max(0, heardPosition()));
  }

  function replay() {
    if (lastFile) {
      loadFile(lastFile);
    } else {
      playDemo();
    }
  }

  // Click: start (the demo, or the last track again), pause and go on, or
  // give the browser the gesture it waits for before playing sound.
  function onClick(event) {
    if (event.target.closest && event.target.closest('label, input, a')) return;
    if (needsGesture) {
      needsGesture = false;
      hideMessage();
      resumeAudio();
      return;
    }
    if (state === 'idle' || state === 'failed') {
      playDemo();
    } else if (state === 'ended') {
      replay();
    } else {
      togglePause();
    }
  }

  function toggleFullscreen() {
    const element = document.documentElement;
    if (document.fullscreenElement || document.webkitFullscreenElement) {
      (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    } else {
      const request = element.requestFullscreen || element.webkitRequestFullscreen;
      if (request) request.call(element);
    }
  }

  function onKey(event) {
    if (event.ctrlKey || event.altKey || event.metaKey) return;
    switch (event.key) {
      case ' ':
      case 'Spacebar':
        if (needsGesture || state === 'idle' || state === 'ended' || state === 'failed') {
          onClick(event);
        } else {
          togglePause();
        }
        break;
      case 'f':
      case 'F':
        toggleFullscreen();
        break;
      case 'ArrowLeft':
        seekBy(-kSeekSeconds);
        break;
      case 'ArrowRight':
        seekBy(kSeekSeconds);
        break;
      default:
        return;
    }
    event.preventDefault();
  }

  function onDrop(event) {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const file = event.dataTransfer && event.dataTransfer.files && event.dataTransfer.files[0];
    if (file) loadFile(file);
  }

  function status() {
    const s = session;
    return {
      state,
      message: messageLine.hidden ? '' : messageLine.textContent,
      name: s ? s.name : '',
      frameRate: kFrameRate.num / kFrameRate.den,
      frame: s ? s.shownFrame : -1,
      calls: s ? s.calls : 0,
      dropped: s ? s.dropped : 0,
      frames: s ? s.frames : 0,
      gain: s ? s.trevo._trevoLastGain() : 0,
      gainSetting: gainText,
      contextTime: audio ? audio.currentTime : 0,
      contextRate: audio ? audio.sampleRate : 0,
      startedAt: s ? s.startedAt : 0,
      startOffset: s ? s.startOffset : 0,
      outputLatency: outputLatency(),
      avOffset,
      canvas: {width: canvas.width, height: canvas.height},
    };
  }

  // The records of the first `count` frames of the track playing, as the
  // module is given them when they are drawn from the start, in one base64
  // string (1,540 bytes each). What is drawn is not disturbed.
  function records(count) {
    if (!session) return '';
    const trevo = session.trevo;
    const at = trevo._trevoTrackRecords(count);
    const bytes = trevo.HEAPU8.subarray(at, at + count * kRecordBytes);
    let text = '';
    for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
    return btoa(text);
  }

  fileInput.addEventListener('change', () => {
    const file = fileInput.files && fileInput.files[0];
    fileInput.value = '';
    fileInput.blur();
    if (file) loadFile(file);
  });
  window.addEventListener('click', onClick);
  window.addEventListener('keydown', onKey);
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  window.addEventListener('drop', onDrop);
  requestAnimationFrame(onAnimationFrame);
})();
