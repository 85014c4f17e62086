// The sound: one AudioContext at the working rate, and the three kinds of
// source a session plays. A track decoded whole (an AudioBuffer outside
// wasm memory: the frames' samples are exact, as trevo snapshot's), a long
// file streamed by a media element (the browser keeps only what it plays;
// the frames show the newest samples heard), and live input from the
// microphone or a tab (the same tap). Each reports the seconds heard now.

const AudioContextClass = globalThis.AudioContext || globalThis.webkitAudioContext;
const OfflineContextClass = globalThis.OfflineAudioContext || globalThis.webkitOfflineAudioContext;

export const hasWebAudio = () => Boolean(AudioContextClass && OfflineContextClass);

let context = null;
let tapLoaded = null;
// Everything heard goes through one gain: the page's volume and mute.
let output = null;
let volume = {level: 1, muted: false};

export function audioContext(rate) {
  if (!context) {
    try {
      context = new AudioContextClass({sampleRate: rate, latencyHint: 'interactive'});
    } catch (e) {
      context = new AudioContextClass();
    }
  }
  return context;
}

export const currentContext = () => context;

function speakers() {
  if (!output) {
    output = context.createGain();
    output.connect(context.destination);
    applyVolume();
  }
  return output;
}

function applyVolume() {
  if (output) output.gain.value = volume.muted ? 0 : volume.level * volume.level;
}

// The volume, 0 to 1 (heard as its square, closer to how loudness grows),
// and mute, for everything the page plays. The frames never change with it.
export function setVolume(level, muted) {
  volume = {level: Math.min(1, Math.max(0, level)), muted: Boolean(muted)};
  applyVolume();
}

// Seconds the sound takes from the context's clock to the speakers.
export function outputLatency() {
  return context ? (context.outputLatency || context.baseLatency || 0) : 0;
}

// decodeAudioData with callbacks as well, for browsers whose version
// returns no promise.
function decode(offline, bytes) {
  return new Promise((resolve, reject) => {
    const promise = offline.decodeAudioData(bytes, resolve, reject);
    if (promise && promise.then) promise.then(resolve, reject);
  });
}

// Decoded at the working rate; more than two channels mixed to stereo by
// Web Audio's own speaker rules.
export async function decodeWhole(bytes, rate) {
  const decoded = await decode(new OfflineContextClass(2, 1, rate), bytes);
  if (decoded.numberOfChannels <= 2 || decoded.length === 0) return decoded;
  const mixer = new OfflineContextClass(2, decoded.length, rate);
  const source = mixer.createBufferSource();
  source.buffer = decoded;
  source.connect(mixer.destination);
  source.start();
  return mixer.startRendering();
}

// A file's length in seconds as a media element reads it from the file's
// head (NaN when it cannot tell), without decoding the sound.
export function probeSeconds(file) {
  return new Promise((resolve) => {
    const element = document.createElement('audio');
    const url = URL.createObjectURL(file);
    const done = (seconds) => {
      clearTimeout(timer);
      element.removeAttribute('src');
      element.load();
      URL.revokeObjectURL(url);
      resolve(seconds);
    };
    const timer = setTimeout(() => done(NaN), 5000);
    element.preload = 'metadata';
    element.onloadedmetadata = () => done(element.duration);
    element.onerror = () => done(NaN);
    element.src = url;
  });
}

// The newest samples that went through a tap (an AudioWorklet that hands
// over every block it passes on), in a ring a few records long.
class SampleTap {
  constructor(node, ringSamples) {
    this.node = node;
    this.left = new Float32Array(ringSamples);
    this.right = new Float32Array(ringSamples);
    this.written = 0;
    node.port.onmessage = (event) => this.push(event.data[0], event.data[1]);
  }

  push(left, right) {
    const size = this.left.length;
    for (let i = 0; i < left.length; ++i) {
      const at = (this.written + i) % size;
      this.left[at] = left[i];
      this.right[at] = right[i];
    }
    this.written += left.length;
  }

  // The newest count samples into the two arrays, oldest first; returns how
  // many there were (fewer before the tap has passed that many).
  newest(left, right, count) {
    const n = Math.min(count, this.written);
    const size = this.left.length;
    for (let i = 0; i < n; ++i) {
      const at = (this.written - n + i) % size;
      left[i] = this.left[at];
      right[i] = this.right[at];
    }
    return n;
  }

  close() {
    this.node.port.onmessage = null;
    this.node.disconnect();
  }
}

async function newTap(ctx, recordSamples) {
  if (!tapLoaded) tapLoaded = ctx.audioWorklet.addModule('tap.js');
  await tapLoaded;
  const node = new AudioWorkletNode(ctx, 'trevo-tap', {outputChannelCount: [2]});
  return new SampleTap(node, recordSamples * 4);
}

// A track decoded whole, played by one AudioBufferSourceNode at a time.
export class BufferPlayer {
  constructor(buffer) {
    this.buffer = buffer;
    this.channels = [buffer.getChannelData(0), buffer.getChannelData(buffer.numberOfChannels > 1 ? 1 : 0)];
    this.source = null;
    this.startedAt = 0;
    this.startOffset = 0;
  }

  get duration() { return this.buffer.duration; }
  get ended() { return this.position() >= this.buffer.duration; }

  play(seconds) {
    this.stopSource();
    const source = context.createBufferSource();
    source.buffer = this.buffer;
    source.connect(speakers());
    source.start(0, Math.min(seconds, this.buffer.duration));
    this.source = source;
    this.startedAt = context.currentTime;
    this.startOffset = seconds;
  }

  seek(seconds) { this.play(seconds); }
  pause() { return context.suspend(); }
  resume() { return context.resume(); }

  position() {
    return this.startOffset + (context.currentTime - this.startedAt) - outputLatency();
  }

  stopSource() {
    if (!this.source) return;
    this.source.onended = null;
    this.source.stop();
    this.source.disconnect();
    this.source = null;
  }

  stop() { this.stopSource(); }
}

// A long file, played from its blob by a media element through the tap:
// the browser holds only the stretch it plays, whatever the length.
export class StreamPlayer {
  static async open(file, recordSamples) {
    const element = new Audio();
    element.preload = 'auto';
    const url = URL.createObjectURL(file);
    element.src = url;
    try {
      await new Promise((resolve, reject) => {
        element.onloadedmetadata = resolve;
        element.onerror = () => reject(new Error(element.error ? element.error.message || 'cannot play it' : 'cannot play it'));
      });
    } catch (e) {
      URL.revokeObjectURL(url);
      throw e;
    }
    const tap = await newTap(context, recordSamples);
    return new StreamPlayer(element, url, tap);
  }

  constructor(element, url, tap) {
    this.element = element;
    this.url = url;
    this.tap = tap;
    this.source = context.createMediaElementSource(element);
    this.source.connect(tap.node);
    tap.node.connect(speakers());
  }

  get duration() { return this.element.duration; }
  get ended() { return this.element.ended; }

  play(seconds) {
    this.element.currentTime = seconds;
    return this.element.play();
  }

  seek(seconds) { this.element.currentTime = seconds; }
  pause() {
    this.element.pause();
    return Promise.resolve();
  }
  resume() {
    context.resume();
    return this.element.play();
  }
  position() { return this.element.currentTime - outputLatency(); }

  stop() {
    this.element.pause();
    this.source.disconnect();
    this.tap.close();
    this.element.removeAttribute('src');
    this.element.load();
    URL.revokeObjectURL(this.url);
  }
}

// Live input: the microphone (getUserMedia) or a tab's or the screen's
// sound (getDisplayMedia with audio), through the tap and not to the
// speakers. The clock is the context's from the start.
export class LiveInput {
  static canShareTab() {
    return Boolean(navigator.mediaDevices && navigator.mediaDevices.getDisplayMedia);
  }

  // Browsers give the microphone and a tab's sound only to pages from a
  // secure address: https://, or this machine (localhost).
  static insecure() { return !globalThis.isSecureContext; }

  // kind: 'microphone' or 'tab'. Throws an Error whose message says what
  // went wrong in words a person reads.
  static async open(kind, recordSamples) {
    const devices = navigator.mediaDevices;
    if (LiveInput.insecure()) {
      const what = kind === 'microphone' ? 'the microphone' : 'a tab\'s sound';
      throw new Error(`Browsers give ${what} only to pages from a secure address: open trevo from https:// ` +
                      `(or from localhost on this machine); this page is at ${location.protocol}//${location.host}.`);
    }
    let stream;
    try {
      if (kind === 'microphone') {
        if (!devices || !devices.getUserMedia) throw new Error('This browser gives no page the microphone.');
        stream = await devices.getUserMedia({audio: {echoCancellation: false, noiseSuppression: false, autoGainControl: false}});
      } else {
        if (!LiveInput.canShareTab()) throw new Error('This browser does not share a tab\'s sound with a page.');
        stream = await devices.getDisplayMedia({audio: true, video: true});
      }
    } catch (e) {
      throw new Error(liveError(kind, e));
    }
    if (stream.getAudioTracks().length === 0) {
      stream.getTracks().forEach((track) => track.stop());
      throw new Error('What was shared has no sound: share a tab or the screen with "Share audio" ticked.');
    }
    const tap = await newTap(context, recordSamples);
    return new LiveInput(stream, tap);
  }

  constructor(stream, tap) {
    this.stream = stream;
    this.tap = tap;
    this.source = context.createMediaStreamSource(stream);
    // The tap must be pulled by the destination, but not heard: no echo.
    this.mute = context.createGain();
    this.mute.gain.value = 0;
    this.source.connect(tap.node);
    tap.node.connect(this.mute);
    this.mute.connect(context.destination);
    this.startedAt = context.currentTime;
    this.ended = false;
    for (const track of stream.getAudioTracks()) track.onended = () => { this.ended = true; };
  }

  get duration() { return Infinity; }
  play() {}
  seek() {}
  pause() { return context.suspend(); }
  resume() { return context.resume(); }
  position() { return context.currentTime - this.startedAt; }

  stop() {
    this.stream.getTracks().forEach((track) => track.stop());
    this.source.disconnect();
    this.tap.close();
    this.mute.disconnect();
  }
}

function liveError(kind, error) {
  const what = kind === 'microphone' ? 'the microphone' : 'a tab\'s sound';
  const name = error && error.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    return `The browser did not allow ${what}: allow it in the address bar's site settings, then try again.`;
  }
  if (name === 'NotFoundError' || name === 'OverconstrainedError') {
    return kind === 'microphone' ? 'No microphone was found.' : 'Nothing was shared.';
  }
  if (name === 'NotReadableError' || name === 'AbortError') {
    return `${what[0].toUpperCase()}${what.slice(1)} could not be opened: another program may be using it.`;
  }
  return error && error.message ? error.message : `${what} could not be opened.`;
}
