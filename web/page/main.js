// trevo in the browser: plays a chosen or dropped audio file, the built-in
// demo, or live input (the microphone, a tab's sound), and draws the module
// (trevo.js: trevo.svp compiled to WebAssembly, with the native host's
// record builder and frame schedule) live into the canvas.
//
// One session at a time: every start (a file, the demo, live input) takes a
// new load ticket and stops whatever was there; a start whose ticket is no
// longer the newest after any wait gives up and leaves the newer alone.
import {
  audioContext, BufferPlayer, currentContext, decodeWhole, hasWebAudio, LiveInput, outputLatency, probeSeconds,
  StreamPlayer,
} from './audio.js';
import {Controls} from './controls.js';
import {kFrameRate, newEngine} from './engine.js';
import {ExportPanel} from './export-panel.js';
import {readTags} from './export-picture.js';
import {everyDisplayFrame, framesToDraw, restartAt} from './pacing.js';
import {View} from './view.js';

const kSeekSeconds = 10;
// Files up to this size are decoded whole (a song); larger ones are asked
// for their length first, and those longer than kWholeSeconds stream.
const kSmallFileBytes = 2 << 20;
const kWholeSeconds = 15 * 60;

const panel = document.getElementById('panel');
const prompt = document.getElementById('prompt');
const params = new URLSearchParams(location.search);
// Shifts the picture against the sound, in ms: positive draws later.
const avOffset = (Number(params.get('av-offset')) || 0) / 1000;
// What the module sees, as trevo's --gain: auto (the default), track,
// follow or a fixed factor (1: the samples as decoded).
let gainText = params.get('gain') || 'auto';
// The trails, as trevo's --trails: 0 < F < 1 keeps the last frame's light
// faded by F; anything else clears every frame, as without it.
const trailsOf = (text) => {
  const f = Number(text);
  return f > 0 && f < 1 ? f : 0;
};
let trailsValue = trailsOf(params.get('trails'));

const view = new View(document.getElementById('screen'), document.getElementById('message'));

// What the page is doing: idle (the start panel), loading, playing,
// paused, ended, or failed / unsupported (a message says why).
let state = 'idle';
let session = null;
let ticket = 0;
let needsGesture = false;
let lastStart = null;
let pendingStart = null;
// Files chosen or dropped together play one after the other.
let queue = [];
let queueAt = 0;
let gainValue = {mode: 'auto', factor: 1};
let constants = null;
// An instance made ahead, for the constants and the first session.
let spare = null;

window.trevoPage = {status, records, lastRecord, timings: () => view.takeTimings()};

function missingFeature() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    return 'This browser has no WebAssembly (or it is turned off), which trevo needs to draw. ' +
           'A current Firefox, Chrome, Edge or Safari has it.';
  }
  // The one build of the page uses WebAssembly's 128-bit vectors: the
  // smallest module that has one.
  const simd = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 22, 1, 20, 0,
                               253, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 11]);
  if (!WebAssembly.validate(simd)) {
    return 'This browser\'s WebAssembly has no SIMD (vector instructions), which trevo draws with. ' +
           'A current Firefox, Chrome, Edge or Safari (16.4 or later) has it.';
  }
  if (!hasWebAudio()) {
    return 'This browser has no Web Audio (or it is turned off), which trevo needs to play the music. ' +
           'A current Firefox, Chrome, Edge or Safari has it.';
  }
  if (!view.usable) return 'This browser cannot draw into a canvas, which trevo needs.';
  if (typeof globalThis.createTrevo !== 'function') {
    return 'trevo.js did not load: serve the whole folder, with trevo.js beside index.html.';
  }
  return '';
}

function engineForSession() {
  const engine = spare || newEngine();
  spare = null;
  engine.setGain(gainValue);
  engine.setTrails(trailsValue);
  return engine;
}

// A new start: stops whatever plays and returns its ticket. A start that
// may still fail (a file to decode, live input to ask for) keeps what plays
// until it has something to play instead (startSession stops it then).
function begin(what, {keep = false} = {}) {
  ticket += 1;
  if (!(keep && session)) lastStart = what;
  pendingStart = what;
  if (!(keep && session)) stopSession();
  audioContext(constants.workingRate);
  needsGesture = false;
  if (!session) setState('loading');
  return ticket;
}
const stale = (mine) => mine !== ticket;

async function loadFile(file) {
  const mine = begin({file}, {keep: true});
  view.showMessage('Decoding ' + file.name + ' …');
  if (file.size === 0) {
    fail(file.name + ': the file is empty');
    return;
  }
  try {
    let seconds = NaN;
    if (file.size > kSmallFileBytes) seconds = await probeSeconds(file);
    if (stale(mine)) return;
    if (seconds > kWholeSeconds) {
      await startStream(mine, file);
      return;
    }
    let buffer;
    try {
      buffer = await decodeWhole(await file.arrayBuffer(), constants.workingRate);
    } catch (e) {
      if (stale(mine)) return;
      // Too long to hold decoded, but playable: streamed.
      if (Number.isFinite(seconds) && seconds > 0) {
        await startStream(mine, file);
        return;
      }
      fail(notAudio(file) || file.name + ': this browser cannot decode it as audio' +
           (e && e.message ? ' (' + e.message + ')' : ''));
      return;
    }
    if (stale(mine)) return;
    if (buffer.length === 0) {
      fail(file.name + ': there is no audio in it');
      return;
    }
    const {tags} = await readTags(file);
    if (stale(mine)) return;
    const engine = engineForSession();
    startSession({engine, kind: 'file', name: file.name, tags, player: new BufferPlayer(buffer)});
  } catch (e) {
    if (!stale(mine)) fail('trevo could not start: ' + (e && e.message ? e.message : e));
  }
}

// The gain chosen on the page, as ?gain= gives it: from the next frame on,
// and kept in the address so that a reload or a link keeps it.
function setGainText(text) {
  const value = constants.gainFromText(text);
  if (Number.isNaN(value)) return;
  gainText = text;
  gainValue = value;
  if (session) session.engine.setGain(value);
  const url = new URL(location.href);
  if (text === 'auto') url.searchParams.delete('gain');
  else url.searchParams.set('gain', text);
  history.replaceState(null, '', url);
}

// The trails chosen on the page, from the next frame on, kept in the address.
function setTrailsText(text) {
  trailsValue = trailsOf(text);
  if (session) session.engine.setTrails(trailsValue);
  const url = new URL(location.href);
  if (trailsValue === 0) url.searchParams.delete('trails');
  else url.searchParams.set('trails', String(trailsValue));
  history.replaceState(null, '', url);
}

function loadFiles(files) {
  queue = files;
  queueAt = 0;
  loadFile(files[0]);
}

// The next (+1) or previous (-1) file of the queue, if there is one.
function step(by) {
  const at = queueAt + by;
  if (at < 0 || at >= queue.length) return false;
  queueAt = at;
  loadFile(queue[at]);
  return true;
}

async function startStream(mine, file) {
  audioContext(constants.workingRate);
  const engine = engineForSession();
  let player;
  try {
    player = await StreamPlayer.open(file, constants.recordSamples);
  } catch (e) {
    if (!stale(mine)) fail(file.name + ': this browser cannot play it (' + (e && e.message ? e.message : e) + ')');
    return;
  }
  if (stale(mine)) {
    player.stop();
    return;
  }
  const {tags} = await readTags(file);
  if (stale(mine)) {
    player.stop();
    return;
  }
  startSession({engine, kind: 'stream', name: file.name, tags, player});
}

async function playDemo() {
  const mine = begin({demo: true});
  view.showMessage('Making the demo …');
  try {
    const engine = engineForSession();
    const samples = engine.makeDemo();
    const buffer = audioContext(constants.workingRate).createBuffer(2, samples, constants.workingRate);
    engine.copyDemo(buffer);
    startSession({engine, kind: 'demo', name: 'the demo', player: new BufferPlayer(buffer)});
  } catch (e) {
    if (!stale(mine)) fail('trevo could not start: ' + (e && e.message ? e.message : e));
  }
}

async function startLive(kind) {
  const mine = begin({live: kind}, {keep: true});
  view.showMessage(kind === 'microphone' ? 'Asking for the microphone …' : 'Asking for a tab or screen to share …');
  audioContext(constants.workingRate);
  let player;
  try {
    player = await LiveInput.open(kind, constants.recordSamples);
  } catch (e) {
    if (stale(mine)) return;
    fail(e.message, {replayable: false});
    return;
  }
  if (stale(mine)) {
    player.stop();
    return;
  }
  const engine = engineForSession();
  startSession({engine, kind: 'live', name: kind === 'microphone' ? 'Microphone' : 'A tab\'s sound', player});
}

// One play of one source: a fresh instance of the module (as a freshly
// loaded library: frame n is what `trevo snapshot` draws for frame n), and
// the sound from the start.
function startSession({engine, kind, name, tags = {}, player}) {
  stopSession();
  if (pendingStart) lastStart = pendingStart;
  engine.init();
  // A whole track in memory takes the track gain (a streamed one follows).
  if (kind === 'file' || kind === 'demo') engine.measureTrack(player.channels);
  const duration = player.duration;
  const frames = Number.isFinite(duration) ? engine.frameCount(engine.secondsToSamples(duration)) : Infinity;
  // What the bar and the lock screen show: the title and artist from the
  // file's tags, else its name.
  const shown = tags.title ? (tags.artist ? tags.artist + ' – ' + tags.title : tags.title) : name;
  session = {engine, kind, name: shown, player, frames, shownFrame: -1, calls: 0};
  if (kind !== 'live' && kind !== 'stream') session.frames = engine.frameCount(player.buffer.length);
  view.clear();
  setState('playing');
  view.showMessage((kind === 'live' ? 'Showing ' : 'Playing ') + shown, {seconds: 3});
  restartAt(engine, 0);
  player.play(0);
  resumeAudio();
  tellMediaSession(tags.title || name, tags.title ? tags.artist || '' : '', tags.album || '');
}

// The phone's lock screen and a keyboard's media keys: the name, and the
// page's own pause and seeks.
function tellMediaSession(title, artist, album) {
  const media = navigator.mediaSession;
  if (!media || typeof MediaMetadata !== 'function') return;
  media.metadata = new MediaMetadata({title, artist, album});
  const handlers = {
    play: () => state === 'paused' && togglePause(),
    pause: () => state === 'playing' && togglePause(),
    seekbackward: () => seekBy(-kSeekSeconds),
    seekforward: () => seekBy(kSeekSeconds),
    seekto: (details) => seekTo(details.seekTime),
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try {
      media.setActionHandler(action, handler);
    } catch (e) {
      // an action this browser does not know
    }
  }
}

// Resumes the sound; a browser that wants a gesture first leaves the
// context suspended, and the page asks for a click.
function resumeAudio() {
  const context = audioContext(constants.workingRate);
  const resumed = session ? session.player.resume() : context.resume();
  const waited = new Promise((resolve) => setTimeout(resolve, 400));
  Promise.race([Promise.resolve(resumed).catch(() => null), waited]).then(() => {
    needsGesture = context.state !== 'running' && state === 'playing';
    if (needsGesture) view.showMessage('Click anywhere to start the sound (the browser waits for a click).');
  });
}

function stopSession() {
  if (session) session.player.stop();
  session = null;
}

// Seconds of the source heard now, less the chosen A/V offset.
function heardPosition() {
  return session.player.position() - avOffset;
}

function drawFrame(frame, width, height) {
  const s = session;
  let count;
  if (s.kind === 'file' || s.kind === 'demo') {
    count = s.engine.fillFromTrack(s.player.channels, frame);
  } else {
    // Views of wasm memory, made anew: memory grows (a larger canvas) and
    // leaves older views empty.
    const [left, right] = s.engine.window();
    count = s.player.tap.newest(left, right, constants.recordSamples);
  }
  s.engine.render(width, height, count);
  s.calls += 1;
}

function onPass() {
  if (state === 'playing' && session) {
    const s = session;
    const position = heardPosition();
    const plan = framesToDraw(s.engine, position, s.frames);
    if (plan) {
      view.drawAndShow(s.engine, plan, drawFrame);
      s.shownFrame = plan.last;
    }
    if (s.player.ended && (s.kind === 'live' || s.shownFrame >= s.frames - 1)) {
      if (s.kind !== 'live' && step(1)) return;
      setState('ended');
      const again = s.kind === 'live' ? 'show ' + s.name.toLowerCase() : 'play ' + s.name;
      prompt.textContent = 'Click or press Space to ' + again + ' again';
    }
  }
  updateControls();
}

function updateControls() {
  const s = session;
  controls.update({
    active: Boolean(s) && (state === 'playing' || state === 'paused' || state === 'ended'),
    playing: state === 'playing',
    // Held to the track: the sound may be heard a moment past its end.
    position: s ? Math.min(Math.max(0, heardPosition()), s.player.duration) : 0,
    duration: s ? s.player.duration : 0,
    name: s ? s.name : '',
    live: Boolean(s) && s.kind === 'live',
    queue: {at: queueAt, length: queue.length},
  });
}

function setState(next) {
  state = next;
  // While a file decodes, the panel stays: another choice may follow.
  panel.hidden = !(next === 'idle' || next === 'loading' || next === 'ended' || next === 'failed');
  document.body.classList.toggle('playing', next === 'playing');
  // The bar says so at once, not only at the next display frame.
  updateControls();
}

// A failed start: one line that says why. What was playing plays on.
function fail(text, {replayable = true} = {}) {
  if (session && (state === 'playing' || state === 'paused' || state === 'ended')) {
    pendingStart = null;
    view.showMessage(text, {error: true, seconds: 8});
    return;
  }
  stopSession();
  if (!replayable) lastStart = null;
  setState('failed');
  prompt.innerHTML = '<span class="mouse">Click</span><span class="touch">Tap</span> anywhere to play the demo';
  view.showMessage(text, {error: true});
}

function togglePause() {
  if (!session) return;
  if (state === 'playing') {
    setState('paused');
    session.player.pause();
    view.showMessage('Paused');
  } else if (state === 'paused') {
    setState('playing');
    view.hideMessage();
    resumeAudio();
  } else if (state === 'ended') {
    replay();
  }
}

function seekTo(seconds) {
  const s = session;
  if (!s || s.kind === 'live' || (state !== 'playing' && state !== 'paused' && state !== 'ended')) return;
  const position = Math.min(Math.max(0, seconds), s.player.duration);
  // A seek after the end plays on from there.
  if (state === 'ended') {
    if (position >= s.player.duration) return;
    setState('playing');
    view.hideMessage();
    s.player.seek(position);
    restartAt(s.engine, position);
    resumeAudio();
    return;
  }
  s.player.seek(position);
  restartAt(s.engine, position);
}

function seekBy(seconds) {
  if (session) seekTo(Math.min(heardPosition(), session.player.duration) + seconds);
}

// What a file that does not decode is, when its type says it is no audio.
function notAudio(file) {
  const type = file.type || '';
  const kinds = {image: 'a picture', text: 'text', application: 'not a sound file'};
  const kind = kinds[type.split('/')[0]];
  if (!kind || /ogg|mp4|octet-stream/.test(type)) return '';
  return `${file.name}: this is ${kind} (${type}), not audio; choose a sound file (MP3, FLAC, WAV, Ogg, M4A, …)`;
}

function replay() {
  const what = lastStart;
  if (what && what.file) {
    loadFile(what.file);
  } else if (what && what.live) {
    startLive(what.live);
  } else {
    playDemo();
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

// A tap while the bar is out of the way brings it back and does nothing
// else; a click or a tap on the picture starts, pauses and goes on.
let touchWhileAway = false;
function onPointerDown(event) {
  touchWhileAway = event.pointerType !== 'mouse' && controls.away;
}

function onClick(event) {
  if (event.target.closest && event.target.closest('label, input, a, button, .bar, dialog')) return;
  if (touchWhileAway) {
    touchWhileAway = false;
    return;
  }
  if (needsGesture) {
    needsGesture = false;
    view.hideMessage();
    resumeAudio();
    return;
  }
  if (state === 'idle' || state === 'failed') {
    playDemo();
  } else if (state === 'ended') {
    replay();
  } else if (state !== 'loading') {
    togglePause();
  }
}

function onKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || exporter.isOpen) return;
  const target = event.target;
  const onControl = target && target.closest && target.closest('button, input, label');
  switch (event.key) {
    case ' ':
    case 'Spacebar':
      // A focused button or file input takes Space itself; the slider
      // leaves it to the page.
      if (onControl && target.type !== 'range') return;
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
    case 'm':
    case 'M':
      startLive('microphone');
      break;
    case 'n':
    case 'N':
      step(1);
      break;
    case 'p':
    case 'P':
      step(-1);
      break;
    case 'v':
    case 'V':
      exporter.open();
      break;
    case 'Home':
      if (onControl && target.type === 'range') return;
      seekTo(0);
      break;
    case '?':
      controls.toggleHelp();
      break;
    case 'ArrowLeft':
    case 'ArrowRight':
      // The focused slider moves itself.
      if (onControl && target.type === 'range') return;
      seekBy(event.key === 'ArrowLeft' ? -kSeekSeconds : kSeekSeconds);
      break;
    default:
      return;
  }
  event.preventDefault();
}

function onDrop(event) {
  event.preventDefault();
  document.body.classList.remove('dragging');
  const files = event.dataTransfer && event.dataTransfer.files ? [...event.dataTransfer.files] : [];
  if (files.length) loadFiles(files);
}

function status() {
  const s = session;
  const context = currentContext();
  return {
    state,
    kind: s ? s.kind : '',
    message: view.message,
    name: s ? s.name : '',
    frameRate: kFrameRate.num / kFrameRate.den,
    frame: s ? s.shownFrame : -1,
    calls: s ? s.calls : 0,
    dropped: s ? s.engine.skipped : 0,
    frames: s ? s.frames : 0,
    position: s ? heardPosition() : 0,
    duration: s ? s.player.duration : 0,
    gain: s ? s.engine.lastGain : 0,
    gainSetting: gainText,
    trails: trailsValue,
    wasmBytes: s ? s.engine.memoryBytes : 0,
    contextTime: context ? context.currentTime : 0,
    contextRate: context ? context.sampleRate : 0,
    startedAt: s && s.player.startedAt !== undefined ? s.player.startedAt : 0,
    startOffset: s && s.player.startOffset !== undefined ? s.player.startOffset : 0,
    outputLatency: outputLatency(),
    avOffset,
    canvas: {width: view.width, height: view.height},
    queue: {at: queueAt, length: queue.length},
    awake: controls.awake,
  };
}

function base64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 8192) text += String.fromCharCode(...bytes.subarray(i, i + 8192));
  return btoa(text);
}

// The records of the first `count` frames of the track playing, as the
// module is given them when they are drawn from the start, in one base64
// string (1,540 bytes each). What is drawn is not disturbed. Only for a
// track decoded whole: streamed and live frames show the newest samples.
function records(count) {
  if (!session || !session.player.channels) return '';
  return base64(session.engine.records(session.player.channels, count));
}

// The record the module was given for the frame shown last, in base64.
function lastRecord() {
  return session ? base64(session.engine.lastRecord()) : '';
}

document.getElementById('demo').addEventListener('click', () => playDemo());

const controls = new Controls({
  playPause: () => (state === 'idle' || state === 'failed' ? playDemo() : togglePause()),
  seek: seekTo,
  seekBy,
  files: loadFiles,
  step,
  gain: setGainText,
  trails: setTrailsText,
  stop: () => {
    stopSession();
    setState('idle');
  },
  live: startLive,
  fullscreen: toggleFullscreen,
  canShareTab: LiveInput.canShareTab(),
  insecure: LiveInput.insecure(),
});

// The video of the track playing: held whole (a file or the demo), or a
// long file, which the export streams again from its start.
const exporter = new ExportPanel({
  current: () => {
    if (!session || !['file', 'demo', 'stream'].includes(session.kind)) return null;
    const file = lastStart && lastStart.file ? lastStart.file : null;
    return {channels: session.kind === 'stream' ? null : session.player.channels, sampleRate: constants.workingRate,
            seconds: session.player.duration, name: file ? file.name : 'trevo demo', file, gain: gainValue};
  },
  queue: () => queue,
  pause: () => state === 'playing' && togglePause(),
});
window.trevoPage.exporter = exporter;

function start() {
  const missing = missingFeature();
  if (missing) {
    state = 'unsupported';
    panel.hidden = true;
    view.showMessage(missing, {error: true});
    return;
  }
  spare = newEngine();
  constants = spare;
  gainValue = spare.gainFromText(gainText);
  if (gainValue === null) {
    state = 'failed';
    panel.hidden = true;
    view.showMessage('gain=' + gainText + ' in the address: give auto, track, follow or a number of at least 0', {error: true});
    return;
  }
  window.addEventListener('pointerdown', onPointerDown, {capture: true});
  window.addEventListener('click', onClick);
  window.addEventListener('keydown', onKey);
  window.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  window.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  window.addEventListener('drop', onDrop);
  everyDisplayFrame(onPass);
  if ('serviceWorker' in navigator) {
    navigator.serviceWorker.register('sw.js').catch(() => null);
  }
}

start();
