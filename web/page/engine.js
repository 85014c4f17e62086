// The module and its host side in wasm (trevo.js): one fresh instance per
// track, as a freshly loaded library, with the native constants, frame
// timing, gain, record builder and frame schedule behind a small interface.
// The audio stays in the browser's buffers; each frame's samples are
// copied into the instance as it is drawn, so its memory stays small.

// createTrevo comes from trevo.js, a classic script loaded before the page's
// modules. It compiles and starts the instance within the call, filling in
// the object it is given.
function create() {
  const instance = {};
  globalThis.createTrevo(instance);
  return instance;
}

export const kFrameRate = {num: 30, den: 1};
// The gain's modes, in the order the wasm numbers them.
export const kGainModes = ['auto', 'track', 'follow', 'fixed'];

export class Engine {
  constructor(trevo) {
    this.trevo = trevo;
    this.workingRate = trevo._trevoWorkingRate();
    this.recordSamples = trevo._trevoRecordSamples();
    this.recordBytes = trevo._trevoRecordBytes();
    this.maxCatchUp = trevo._trevoMaxCatchUp();
    trevo._trevoSetFrameRate(kFrameRate.num, kFrameRate.den);
  }

  // trevo's --gain text as the native parser reads it: {mode, factor}, the
  // mode one of kGainModes, or null when it is none of them.
  gainFromText(text) {
    const t = this.trevo;
    const size = t.lengthBytesUTF8(text) + 1;
    const at = t._malloc(size);
    t.stringToUTF8(text, at, size);
    const mode = t._trevoGainMode(at);
    const factor = t._trevoGainFactor(at);
    t._free(at);
    return mode < 0 ? null : {mode: kGainModes[mode], factor};
  }

  setGain({mode, factor}) { this.trevo._trevoSetGain(kGainModes.indexOf(mode), factor); }
  // Keep the last frame faded by `factor` (0 < factor < 1); 0: none.
  setTrails(factor) { this.trevo._trevoSetTrails(factor); }

  // The track gain's first pass over whole channels (Float32Array each), a
  // chunk at a time through wasm memory; the track's loudness in LUFS.
  measureTrack(channels) {
    const t = this.trevo;
    const chunk = t._trevoLoudnessChunk();
    for (let at = 0; at < channels[0].length; at += chunk) {
      const count = Math.min(chunk, channels[0].length - at);
      t.HEAPF32.set(channels[0].subarray(at, at + count), t._trevoLoudnessLeft() >> 2);
      t.HEAPF32.set(channels[1].subarray(at, at + count), t._trevoLoudnessRight() >> 2);
      t._trevoLoudnessAdd(count);
    }
    return t._trevoLoudnessEnd();
  }
  get lastGain() { return this.trevo._trevoLastGain(); }
  get memoryBytes() { return this.trevo.HEAPU8.length; }

  frameCount(samples) { return this.trevo._trevoFrameCount(samples); }
  frameAtSample(sample) { return this.trevo._trevoFrameAtSample(sample); }
  frameStartSample(frame) { return this.trevo._trevoFrameStartSample(frame); }
  // Seconds as working samples, by the native rule (to the nearest).
  secondsToSamples(seconds) { return this.trevo._trevoSecondsToSamples(seconds); }
  frameAtSeconds(seconds) { return this.frameAtSample(this.secondsToSamples(seconds)); }

  // The module's init, with the gain and trails set so far: once, before
  // the first frame.
  init() { this.trevo._trevoPlayerInit(); }

  // The frame due when `seconds` of a track of `frames` frames (Infinity: no
  // end known) have been heard, by the native rule; -1 before the start.
  dueFrame(seconds, frames) { return this.trevo._trevoDueFrame(seconds, frames); }

  // The native live player's schedule: a new one from `frame` on (a start,
  // a seek), and for each pass the frames to draw, or null.
  scheduleFrom(frame) { this.trevo._trevoScheduleFrom(frame); }
  schedule(due) {
    const t = this.trevo;
    if (t._trevoSchedule(due) === 0) return null;
    return {first: t._trevoPlanFirst(), last: t._trevoPlanLast()};
  }
  get skipped() { return this.trevo._trevoFramesSkipped(); }
  get scheduled() { return this.trevo._trevoFramesScheduled(); }

  // The record window: kRecordSamples floats a channel in wasm memory.
  window() {
    const t = this.trevo;
    const left = t._trevoWindowLeft() >> 2;
    const right = t._trevoWindowRight() >> 2;
    return [t.HEAPF32.subarray(left, left + this.recordSamples), t.HEAPF32.subarray(right, right + this.recordSamples)];
  }

  // Copies the samples frame `frame` shows from whole channels (Float32Array
  // each) into the window; returns how many there are (fewer at the end).
  fillFromTrack(channels, frame) {
    const start = this.frameStartSample(frame);
    const count = Math.max(0, Math.min(this.recordSamples, channels[0].length - start));
    const [left, right] = this.window();
    left.set(channels[0].subarray(start, start + count));
    right.set(channels[1].subarray(start, start + count));
    return count;
  }

  // Draws the next frame from the window's first `count` samples.
  render(width, height, count) { return this.trevo._trevoRenderFrame(width, height, count); }

  // The last frame drawn as canvas bytes (a view into wasm memory, valid
  // until the next call into the instance).
  rgba(width, height) {
    const at = this.trevo._trevoFrameRgba();
    return new Uint8ClampedArray(this.trevo.HEAPU8.buffer, at, width * height * 4);
  }

  // Milliseconds of the last frame's steps: clear, record, module, and the
  // last conversion to canvas bytes.
  steps() {
    const t = this.trevo;
    return {clear: t._trevoStepMs(0), record: t._trevoStepMs(1), module: t._trevoStepMs(2), convert: t._trevoStepMs(3)};
  }

  lastRecord() {
    const at = this.trevo._trevoLastRecord();
    return this.trevo.HEAPU8.slice(at, at + this.recordBytes);
  }

  // The records of frames 0 to count - 1 of whole channels, as a native
  // host builds them drawing from the start, with a gain of their own
  // (the track gain, if measured): what is drawn is not disturbed.
  records(channels, count) {
    const t = this.trevo;
    const out = new Uint8Array(count * this.recordBytes);
    t._trevoRecordsStart();
    for (let frame = 0; frame < count; ++frame) {
      const at = t._trevoRecordNext(this.fillFromTrack(channels, frame));
      out.set(t.HEAPU8.subarray(at, at + this.recordBytes), frame * this.recordBytes);
    }
    return out;
  }

  // The built-in demo, made in wasm and copied into `buffer` (an AudioBuffer
  // of demoLength() samples); its wasm copy is given back.
  makeDemo() { return this.trevo._trevoDemoMake(); }
  copyDemo(buffer) {
    const t = this.trevo;
    const samples = buffer.length;
    const left = t._trevoDemoLeft() >> 2;
    const right = t._trevoDemoRight() >> 2;
    buffer.getChannelData(0).set(t.HEAPF32.subarray(left, left + samples));
    buffer.getChannelData(1).set(t.HEAPF32.subarray(right, right + samples));
    t._trevoDemoRelease();
  }
}

export function newEngine() {
  return new Engine(create());
}
