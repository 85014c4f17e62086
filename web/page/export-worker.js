// One export worker: an instance of the module of its own (trevo-export.js)
// that goes through every frame of the track (or album) in order, from the records the
// page sends a batch at a time. The batches it is given to encode it turns
// into 4:2:0 frames (the native conversion, in wasm) and hands to a video
// encoder, and sends the encoded chunks back; the others it only draws (at
// 2 x 2 where no trails carry the light), so that its module reaches the
// next of its batches in the state a render from frame 0 has there.
import createTrevoExport from './trevo-export.js';

let trevo = null;
let setup = null;
// One encoder for all of this worker's batches: each starts with a key
// frame and ends with a flush, so its chunks are all out before the batch
// is reported done.
let encoder = null;
let batchEncoding = -1;
let failed = false;
// Batches arrive in order; each is handled once the one before it is done.
let chain = Promise.resolve();

function fail(error) {
  if (failed) return;
  failed = true;
  postMessage({type: 'error', message: String(error && error.message ? error.message : error)});
}

// A picture or a text (R, G, B, A at the frame's size) into the module's
// host; a text of null clears the text.
function take(layer, what) {
  const at = trevo._trevoExportInput();  // may grow memory: first
  const bytes = setup.width * setup.height * 4;
  if (layer) trevo.HEAPU8.set(new Uint8Array(layer), at);
  else trevo.HEAPU8.fill(0, at, at + bytes);
  trevo[what]();
}

function start(message) {
  setup = message;
  trevo = createTrevoExport();
  return trevo.then((instance) => {
    trevo = instance;
    const {width, height, trails, rate} = setup;
    trevo._trevoExportSetup(width, height, trails, rate.num, rate.den);
    if (setup.picture) take(setup.picture, '_trevoExportTakePicture');
    if (setup.text) take(setup.text, '_trevoExportTakeText');
  });
}

// An album's next track's layers, at its first frame: its picture (none:
// the one before stays) and its text.
function switchLayers(change) {
  if (change.picture) take(change.picture, '_trevoExportTakePicture');
  take(change.text, '_trevoExportTakeText');
}

// Frames given to the encoder and not yet out of it. Its queue
// (encodeQueueSize) empties into the encoder's own, which holds every frame
// it is given; counting to the chunks out keeps a few frames in flight, not
// hundreds (each 1.4 MB at 720p).
const kInFlight = 6;
let inFlight = 0;
let room = null;

function roomInEncoder() {
  if (inFlight < kInFlight) return Promise.resolve();
  return new Promise((resolve) => { room = resolve; });
}

function chunkOut() {
  inFlight -= 1;
  if (room && inFlight < kInFlight) {
    const r = room;
    room = null;
    r();
  }
}

// The encoder's chunks keep their bytes outside the JavaScript heap until
// the garbage collector runs, and nothing else here makes it run: a 5-minute
// song left 250 MB of them per worker. Memory asked for outside the heap
// (an array buffer, never touched, so it costs no real memory) counts
// towards the collector's next run.
function collectChunks() {
  new Uint8Array(24 << 20)[0] = 1;
}

function newEncoder() {
  encoder = new VideoEncoder({
    output: (chunk, meta) => {
      chunkOut();
      const batch = batchEncoding;
      const data = new ArrayBuffer(chunk.byteLength);
      chunk.copyTo(data);
      const config = meta && meta.decoderConfig ? meta.decoderConfig : null;
      postMessage({type: 'chunk', batch, data, timestamp: chunk.timestamp, key: chunk.type === 'key', config}, [data]);
    },
    error: fail,
  });
  encoder.configure(setup.config);
}

async function handle({batch, first, records, encode, switches = []}) {
  if (failed) return;
  const bytes = new Uint8Array(records);
  const size = setup.recordBytes;
  const count = bytes.length / size;
  const {width, height, rate} = setup;
  const yuvBytes = width * height * 3 / 2;
  if (encode) {
    if (!encoder) newEncoder();
    batchEncoding = batch;
  }
  let nextSwitch = 0;
  for (let i = 0; i < count; ++i) {
    while (nextSwitch < switches.length && switches[nextSwitch].frame <= first + i) {
      switchLayers(switches[nextSwitch++]);
    }
    trevo.HEAPU8.set(bytes.subarray(i * size, (i + 1) * size), trevo._trevoExportRecord());
    if (!encode) {
      trevo._trevoExportReplay();
      continue;
    }
    trevo._trevoExportLight();
    const at = trevo._trevoExportFrame();
    const frame = first + i;
    const timestamp = Math.round(frame * 1e6 * rate.den / rate.num);
    const video = new VideoFrame(trevo.HEAPU8.subarray(at, at + yuvBytes), {
      format: 'I420',
      codedWidth: width,
      codedHeight: height,
      timestamp,
      duration: Math.round((frame + 1) * 1e6 * rate.den / rate.num) - timestamp,
      colorSpace: {primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false},
    });
    inFlight += 1;
    encoder.encode(video, {keyFrame: i === 0});
    video.close();
    await roomInEncoder();
    if (failed) return;
  }
  if (encode) {
    await encoder.flush();
    collectChunks();
  }
  postMessage({type: 'done', batch, encoded: encode});
}

onmessage = ({data: message}) => {
  if (message.type === 'setup') {
    chain = chain.then(() => start(message)).then(() => postMessage({type: 'ready'}), fail);
  } else if (message.type === 'batch') {
    chain = chain.then(() => handle(message)).catch(fail);
  }
};
