// The music video, made in the page: the records of every frame as
// `trevo render` builds them, workers that each draw the whole track in
// order and encode every Nth batch of frames, the sound encoded once, and
// the parts joined in order by mediabunny into an MP4 (H.264, AAC) or, where
// the browser has no H.264 encoder, a WebM (VP9, Opus), written to the file
// as it is made.
import * as mb from './mediabunny.js';
import createTrevoExport from './trevo-export.js';
import {kGainModes} from './engine.js';
import {AlbumAudio} from './album.js';
import {withChapters} from './chapters.js';


const kRate = {num: 30, den: 1};
// Frames a batch: a worker's unit of work and the keyframe interval. Two
// seconds keep the frames waiting to be joined few whatever the length.
const kBatchFrames = 60;
// Batches sent ahead of the slowest worker.
const kAhead = 3;
// Seconds of pictures sent ahead of the sound encoded: the muxer holds the
// pictures until the sound reaches them, and the sound's encoder may be the
// slower one (a 40-minute song left 600 MB of pictures waiting).
const kPicturesAhead = 10;

export class ExportCancelled extends Error {
  constructor() {
    super('cancelled');
    this.name = 'ExportCancelled';
  }
}

// Fine stars are the hardest part of the picture for an encoder: these
// keep the lit pixels above 40 dB against the frames before it.
function bitrate(width, height, codec) {
  const big = width * height > 1280 * 720;
  if (codec === 'vp9') return big ? 18e6 : 12e6;
  return big ? 12e6 : 8e6;
}

// The codecs this browser encodes at the size: H.264 in MP4 where it can,
// else VP9 in WebM; `format` 'mp4' or 'webm' insists on one.
export async function chooseCodecs(width, height, format = 'auto') {
  if (typeof VideoEncoder !== 'function') {
    throw new Error('this browser has no video encoder (WebCodecs): a current Chrome, Edge or Safari has one');
  }
  const candidates = [];
  if (format !== 'webm') candidates.push({container: 'mp4', video: 'avc', codec: 'avc1.640028', audio: 'aac'});
  if (format !== 'mp4') candidates.push({container: 'webm', video: 'vp9', codec: 'vp09.00.40.08', audio: 'opus'});
  for (const c of candidates) {
    const config = {
      codec: c.codec, width, height, bitrate: bitrate(width, height, c.video), framerate: kRate.num / kRate.den,
      latencyMode: 'quality',
    };
    if (c.video === 'avc') config.avc = {format: 'avc'};
    const support = await VideoEncoder.isConfigSupported(config).catch(() => ({supported: false}));
    if (support.supported) return {...c, config};
  }
  throw new Error(format === 'auto' ? 'this browser encodes neither H.264 nor VP9 video'
                                    : 'this browser cannot encode ' + (format === 'mp4' ? 'H.264' : 'VP9') + ' video');
}

async function audioReady(codec) {
  if (codec === 'aac' && !(await mb.canEncodeAudio('aac'))) {
    const {registerAacEncoder} = await import('./mediabunny-aac-encoder.js');
    registerAacEncoder();
  }
}

// The records of every frame of `album` (an AlbumAudio, measured), in one
// instance of its own: the gain by the page's rule (`gain` a {mode, factor}
// as the page's engine reads --gain; auto and track measure each track whole
// first, and each track's frames take its own track gain).
const kAutoGain = {mode: 'auto', factor: 1};

export async function makeRecords(album, gain, {signal, onProgress} = {}) {
  const t = await createTrevoExport();
  t._trevoExportSetup(2, 2, 0, kRate.num, kRate.den);
  t._trevoExportSetGain(kGainModes.indexOf(gain.mode), gain.factor);
  const chunk = t._trevoExportChunk();
  const gains = [];
  const measuring = gain.mode === 'auto' || gain.mode === 'track';
  // The track's loudness, fed in pieces of any length.
  const onPiece = (k, left, right) => {
    if (!measuring) return;
    for (let at = 0; at < left.length; at += chunk) {
      const count = Math.min(chunk, left.length - at);
      t.HEAPF32.set(left.subarray(at, at + count), t._trevoExportChunkLeft() >> 2);
      t.HEAPF32.set(right.subarray(at, at + count), t._trevoExportChunkRight() >> 2);
      t._trevoExportLoudnessAdd(count);
    }
  };
  const onEnd = () => {
    if (!measuring) return;
    t._trevoExportLoudnessEnd();
    gains.push(t._trevoExportTrackGain());
  };
  await album.measure({onPiece, onEnd, signal});
  if (signal && signal.aborted) throw new ExportCancelled();
  if (gains.length) t._trevoExportSetTrackGain(gains[0]);
  let playing = 0;
  const frames = t._trevoExportFrameCount(album.length);
  const size = t._trevoExportRecordBytes();
  const reader = album.reader();
  const windowLeft = new Float32Array(512);
  const windowRight = new Float32Array(512);
  return {
    frames,
    size,
    // The working sample frame `frame` starts at.
    frameStart: (frame) => t._trevoExportFrameStart(frame),
    // Records frames first .. first + count - 1; must be asked for in order.
    async next(first, count) {
      const out = new Uint8Array(count * size);
      for (let i = 0; i < count; ++i) {
        const start = t._trevoExportFrameStart(first + i);
        const track = album.trackAt(start);
        if (gains.length && track !== playing) t._trevoExportSetTrackGain(gains[track]);
        playing = track;
        const n = await reader.read(start, windowLeft, windowRight);
        t.HEAPF32.set(windowLeft, t._trevoExportWindowLeft() >> 2);
        t.HEAPF32.set(windowRight, t._trevoExportWindowRight() >> 2);
        const at = t._trevoExportRecordNext(n);
        out.set(t.HEAPU8.subarray(at, at + size), i * size);
      }
      if (signal && signal.aborted) throw new ExportCancelled();
      if (onProgress) onProgress(first + count);
      return out;
    },
  };
}

// The 4:2:0 bytes of frames `wanted` (ascending) as the encoders get them,
// drawn from frame 0 on in one instance on the page: what the exported
// frames are before the codec.
export async function framesBeforeEncoding({channels, gain = kAutoGain, size, trails = 0, picture = null, text = null},
                                           wanted) {
  const records = await makeRecords(new AlbumAudio([{channels, name: 'track'}], null), gain);
  const t = await createTrevoExport();
  const {width, height} = size;
  t._trevoExportSetup(width, height, trails, kRate.num, kRate.den);
  for (const [layer, take] of [[picture, '_trevoExportTakePicture'], [text, '_trevoExportTakeText']]) {
    if (!layer) continue;
    const at = t._trevoExportInput();  // may grow memory: first
    t.HEAPU8.set(layer, at);
    t[take]();
  }
  const out = [];
  const last = Math.max(...wanted);
  const bytes = await records.next(0, last + 1);
  for (let frame = 0; frame <= last; ++frame) {
    t.HEAPU8.set(bytes.subarray(frame * records.size, (frame + 1) * records.size), t._trevoExportRecord());
    t._trevoExportLight();
    if (!wanted.includes(frame)) continue;
    const at = t._trevoExportFrame();
    out.push(t.HEAPU8.slice(at, at + width * height * 3 / 2));
  }
  return out;
}

// The video of `channels` (one track held decoded) or of `album` (an
// AlbumAudio of several, which then has a chapter a track). `layers(k)`
// gives track k's {picture, text} (a picture left undefined keeps the one
// before), or `picture` and `text` serve the whole video. Where the file goes
// as it is written: a FileSystemWritableFileStream (the save dialog's or the
// private file system's), or any WritableStream of mediabunny's {type, data,
// position} chunks.
export async function exportVideo({
  channels = null, album = null, sampleRate, tags = {}, picture = null, text = null, layers = null, size,
  format = 'auto', gain = kAutoGain, trails = 0, workers = defaultWorkers(), writable, signal, onProgress = () => {},
}) {
  const {width, height} = size;
  const codecs = await chooseCodecs(width, height, format);
  await audioReady(codecs.audio);
  const audioOf = album || new AlbumAudio([{channels, name: 'track'}], sampleRate);
  const records = await makeRecords(audioOf, gain, {signal});
  const frames = records.frames;
  const batches = Math.ceil(frames / kBatchFrames);
  const pool = Math.max(1, Math.min(workers, batches));
  const layersOf = layers || (async () => ({picture, text}));
  // The frame each track's layers start at (the first frame that starts in
  // it), once the records know the frames.
  const layerFrames = [];
  for (let k = 0, frame = 0; k < audioOf.count; ++k) {
    while (frame < frames && audioOf.trackAt(records.frameStart(frame)) < k) frame += 1;
    layerFrames.push(frame);
  }

  const chaptered = withChapters(writable, codecs.container, album && album.count > 1 ? album.chapters() : null,
                                 sampleRate);
  const output = new mb.Output({
    format: codecs.container === 'mp4' ? new mb.Mp4OutputFormat({fastStart: false, ...chaptered.formatOptions})
                                       : new mb.WebMOutputFormat(chaptered.formatOptions),
    target: new mb.StreamTarget(chaptered.writable, {chunked: true, chunkSize: 1 << 20}),
  });
  const video = new mb.EncodedVideoPacketSource(codecs.video);
  output.addVideoTrack(video, {frameRate: kRate.num / kRate.den});
  const audio = new mb.AudioSampleSource({
    codec: codecs.audio, bitrate: 192000,
    ...(codecs.audio === 'opus' && sampleRate !== 48000 ? {transform: {sampleRate: 48000}} : {}),
  });
  output.addAudioTrack(audio);
  const written = Object.fromEntries(Object.entries(tags).filter(([, v]) => v !== undefined && v !== ''));
  if (Object.keys(chaptered.rawTags).length) written.raw = chaptered.rawTags;
  if (Object.keys(written).length) output.setMetadataTags(written);
  await output.start();

  const started = performance.now();
  let finished = false;
  const workerList = [];
  let reject = null;
  const failure = new Promise((_, r) => { reject = r; });
  failure.catch(() => null);
  const onAbort = () => reject(new ExportCancelled());
  if (signal) signal.addEventListener('abort', onAbort);

  try {
    // The first track's picture and text, once, for every worker; the
    // others' come with the batch they start in.
    const opening = await layersOf(0);
    const setup = {
      type: 'setup', width, height, trails, rate: kRate, config: codecs.config, recordBytes: records.size,
      picture: opening.picture ? opening.picture.buffer : null, text: opening.text ? opening.text.buffer : null,
    };
    let nextLayers = 1;
    // Chunks of each batch until it is its turn to be joined.
    const pending = new Map();
    const doneBatches = new Set();
    const workerDone = new Array(pool).fill(-1);
    let nextToJoin = 0;
    let framesJoined = 0;
    let decoderConfig = null;
    let wake = null;
    const poke = () => {
      if (wake) {
        const w = wake;
        wake = null;
        w();
      }
    };
    let joining = Promise.resolve();
    const join = () => {
      joining = joining.then(async () => {
        while (pending.has(nextToJoin)) {
          const list = pending.get(nextToJoin);
          while (list.length) {
            const c = list.shift();
            const frame = Math.round(c.timestamp * kRate.num / (1e6 * kRate.den));
            const packet = new mb.EncodedPacket(new Uint8Array(c.data), c.key ? 'key' : 'delta',
                                                frame * kRate.den / kRate.num, kRate.den / kRate.num);
            const meta = decoderConfig ? undefined : {decoderConfig: c.config};
            if (!decoderConfig) decoderConfig = c.config;
            await video.add(packet, meta);
            framesJoined += 1;
          }
          if (!doneBatches.has(nextToJoin)) break;
          pending.delete(nextToJoin);
          nextToJoin += 1;
          collectGarbage();
        }
        const seconds = (performance.now() - started) / 1000;
        const speed = framesJoined / Math.max(seconds, 1e-3);
        onProgress({frames: framesJoined, total: frames, secondsLeft: (frames - framesJoined) / Math.max(speed, 1e-3),
                    speed: speed * kRate.den / kRate.num});
        poke();
      }).catch(reject);
    };

    const ready = [];
    for (let w = 0; w < pool; ++w) {
      const worker = new Worker(new URL('./export-worker.js', import.meta.url), {type: 'module'});
      workerList.push(worker);
      ready.push(new Promise((resolve) => {
        worker.onmessage = ({data: m}) => {
          if (m.type === 'ready') {
            resolve();
          } else if (m.type === 'chunk') {
            if (!pending.has(m.batch)) pending.set(m.batch, []);
            pending.get(m.batch).push(m);
            if (m.batch === nextToJoin) join();
          } else if (m.type === 'done') {
            workerDone[w] = m.batch;
            if (m.encoded) {
              doneBatches.add(m.batch);
              if (!pending.has(m.batch)) pending.set(m.batch, []);
              join();
            }
            poke();
          } else if (m.type === 'error') {
            reject(new Error('the video encoder failed: ' + m.message));
          }
        };
        worker.onerror = (e) => reject(new Error('an export worker failed: ' + (e.message || 'no reason given')));
      }));
      worker.postMessage(setup);
    }
    await Promise.race([Promise.all(ready), failure]);

    // The sound, encoded once beside the pictures, gapless across tracks;
    // soundSeconds is how far its encoder has taken it.
    let soundSeconds = 0;
    const sound = (async () => {
      const step = sampleRate;
      const total = audioOf.length;
      const reader = audioOf.reader();
      for (let at = 0; at < total; at += step) {
        const n = Math.min(step, total - at);
        const data = new Float32Array(n * 2);
        await reader.read(at, data.subarray(0, n), data.subarray(n));
        const sample = new mb.AudioSample({data, format: 'f32-planar', numberOfChannels: 2, sampleRate,
                                           timestamp: at / sampleRate});
        await audio.add(sample);
        sample.close();
        soundSeconds = (at + n) / sampleRate;
        poke();
        if ((at / step) % 4 === 3) collectGarbage();
        if (signal && signal.aborted) return;
      }
      audio.close();
      soundSeconds = Infinity;
      poke();
    })();
    sound.catch(reject);

    // Every batch to every worker, in order, never far ahead of the slowest
    // one, of the join or of the sound: the records and the chunks in flight
    // stay few.
    for (let batch = 0; batch < batches; ++batch) {
      const seconds = batch * kBatchFrames * kRate.den / kRate.num;
      while (Math.min(...workerDone) < batch - kAhead || nextToJoin < batch - kAhead * pool ||
             seconds > soundSeconds + kPicturesAhead) {
        await Promise.race([new Promise((resolve) => { wake = resolve; }), failure]);
      }
      const first = batch * kBatchFrames;
      const count = Math.min(kBatchFrames, frames - first);
      const bytes = await records.next(first, count);
      // Every worker takes each track's layers at its first frame, whether
      // it encodes that batch or not.
      const switches = [];
      while (nextLayers < audioOf.count && layerFrames[nextLayers] < first + count) {
        const {picture: p, text: x} = await layersOf(nextLayers);
        switches.push({frame: layerFrames[nextLayers], picture: p ? p.buffer : undefined, text: x ? x.buffer : null});
        nextLayers += 1;
      }
      for (let w = 0; w < pool; ++w) {
        const encode = batch % pool === w;
        const copy = w === pool - 1 ? bytes : bytes.slice();
        workerList[w].postMessage({type: 'batch', batch, first, records: copy.buffer, encode, switches},
                                  [copy.buffer]);
      }
    }
    while (nextToJoin < batches) {
      await Promise.race([new Promise((resolve) => { wake = resolve; }), failure]);
    }
    await Promise.race([joining, failure]);
    await Promise.race([sound, failure]);
    video.close();
    await Promise.race([output.finalize(), failure]);
    finished = true;
    return {frames, codecs, seconds: (performance.now() - started) / 1000};
  } finally {
    if (signal) signal.removeEventListener('abort', onAbort);
    for (const worker of workerList) worker.terminate();
    if (!finished) await output.cancel().catch(() => null);
  }
}

// Packets, samples and their copies keep their bytes outside the
// JavaScript heap, where the garbage collector does not see them grow; an
// untouched array buffer (no real memory) counts towards its next run, so
// they are freed as the export goes instead of piling up.
function collectGarbage() {
  new Uint8Array(24 << 20)[0] = 1;
}

export function defaultWorkers() {
  const cores = navigator.hardwareConcurrency || 2;
  return Math.max(1, Math.min(4, cores - 1));
}

// Where the video is saved as it is written: a file the user picks (the
// browser's save dialog), else the page's private file system, from which
// it is then downloaded as usual. In automation (navigator.webdriver) there
// is no dialog: the private file system and a download.
export async function openTarget(name, type) {
  if (typeof window.showSaveFilePicker === 'function' && !navigator.webdriver) {
    let handle;
    try {
      const accept = type === 'video/mp4' ? {'video/mp4': ['.mp4']} : {'video/webm': ['.webm']};
      handle = await window.showSaveFilePicker({suggestedName: name, types: [{description: 'Video', accept}]});
    } catch (e) {
      if (e && e.name === 'AbortError') throw new ExportCancelled();
      handle = null;
    }
    if (handle) {
      const writable = await handle.createWritable();
      return {writable, where: 'the file you chose', finish: async () => null, discard: () => writable.abort()};
    }
  }
  if (navigator.storage && typeof navigator.storage.getDirectory === 'function') {
    const root = await navigator.storage.getDirectory();
    // What an earlier export left for its download.
    for await (const key of root.keys()) {
      if (key.startsWith('trevo-export-')) await root.removeEntry(key).catch(() => null);
    }
    const stored = 'trevo-export-' + Date.now() + (type === 'video/mp4' ? '.mp4' : '.webm');
    const handle = await root.getFileHandle(stored, {create: true});
    const writable = await handle.createWritable();
    return {
      writable,
      where: 'your downloads',
      finish: async () => download(await handle.getFile(), name, type),
      discard: async () => {
        await writable.abort().catch(() => null);
        await root.removeEntry(stored).catch(() => null);
      },
    };
  }
  // No file system at all: held in memory, then downloaded.
  const parts = [];
  const writable = new WritableStream({write: ({data, position}) => parts.push({data: data.slice(), position})});
  return {
    writable,
    where: 'your downloads',
    finish: async () => {
      const end = parts.reduce((m, p) => Math.max(m, p.position + p.data.length), 0);
      const bytes = new Uint8Array(end);
      for (const p of parts) bytes.set(p.data, p.position);
      download(new Blob([bytes], {type}), name, type);
    },
    discard: async () => { parts.length = 0; },
  };
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
