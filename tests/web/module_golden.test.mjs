// The module in WebAssembly draws the native build's golden frames: the same
// sequences as tests/module/golden_test.cpp (sizes, a pitch wider than the
// frame over a non-black buffer, silence, a tone, seeded noise), driven
// through the descriptor's init and render over buffers in wasm memory, and
// hashed the same way.
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {test} from 'node:test';

const require = createRequire(import.meta.url);
const createTrevo = require(process.env.TREVO_WEB_SCRIPT);
const kRecordBytes = 1540;

// FNV-1a, 64 bits, over the buffer's words as little-endian bytes (pitch
// padding included), in two 32-bit halves.
function hashBytes(bytes) {
  let hi = 0xcbf29ce4, lo = 0x84222325;
  for (let i = 0; i < bytes.length; ++i) {
    lo ^= bytes[i];
    // (hi:lo) * 0x100000001b3 = (hi:lo) * 0x1b3 + (lo << 40)
    const loProduct = (lo & 0xffff) * 0x1b3;
    const midProduct = (lo >>> 16) * 0x1b3 + (loProduct >>> 16);
    const newLo = ((midProduct & 0xffff) << 16) | (loProduct & 0xffff);
    hi = (Math.imul(hi, 0x1b3) + (midProduct >>> 16) + (lo << 8)) >>> 0;
    lo = newLo >>> 0;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

// std::lround: halves away from zero.
const lround = (x) => Math.sign(x) * Math.round(Math.abs(x));

function silence(frame, record) {
  record.fill(0);
}

// Record layout: 4 header bytes, samples[2][512], bands[2][256].
function sine(frame, record) {
  record.fill(0);
  for (let ch = 0; ch < 2; ++ch) {
    for (let i = 0; i < 512; ++i) {
      const t = (frame * 1470.0 + i) / 44100.0;
      record[4 + ch * 512 + i] = lround(110.0 * Math.sin(6.283185307179586 * 440.0 * t));
    }
    for (let i = 0; i < 256; ++i) record[1028 + ch * 256 + i] = i === 2 ? 120 : i < 6 ? 40 : 3;
  }
}

function noise(frame, record) {
  let state = (0x9e3779b9 ^ Math.imul(frame, 2654435761)) >>> 0;
  for (let i = 0; i < kRecordBytes; ++i) {
    state = (state ^ (state << 13)) >>> 0;
    state = (state ^ (state >>> 17)) >>> 0;
    state = (state ^ (state << 5)) >>> 0;
    record[i] = (state >>> 24) << 24 >> 24;
  }
}

const black = () => 0;
const gradient = (column, row) =>
  (0xa5000000 | (((column * 3) & 0xff) << 16) | (((row * 5) & 0xff) << 8) | ((column + row) & 0x7f)) >>> 0;

const sequences = [
  {name: 'silence-320x240', width: 320, height: 240, pitch: 320, audio: silence, background: black},
  {name: 'sine-640x480', width: 640, height: 480, pitch: 640, audio: sine, background: black},
  {name: 'noise-333x211-pitch347', width: 333, height: 211, pitch: 347, audio: noise, background: gradient},
];
const recordedFrames = new Set([1, 2, 10, 30]);

// Each sequence in a fresh instance, as the native test loads a fresh copy
// of the library, so no line depends on another's.
async function sequenceLines(sequence) {
  const trevo = await createTrevo();
  const words = sequence.pitch * sequence.height;
  const pixelsAt = trevo._malloc(words * 4);
  const recordAt = trevo._malloc(kRecordBytes);
  const background = new Uint32Array(words);
  for (let row = 0; row < sequence.height; ++row) {
    for (let column = 0; column < sequence.pitch; ++column) {
      background[row * sequence.pitch + column] = sequence.background(column, row);
    }
  }
  const record = new Int8Array(kRecordBytes);
  const lines = [];
  trevo._trevoModuleInit();
  for (let frame = 1; frame <= 30; ++frame) {
    trevo.HEAPU32.set(background, pixelsAt / 4);
    sequence.audio(frame, record);
    trevo.HEAP8.set(record, recordAt);
    const drawn = trevo._trevoModuleRender(pixelsAt, sequence.width, sequence.height, sequence.pitch, recordAt);
    assert.equal(drawn, 1, `${sequence.name}: render refused frame ${frame}`);
    if (recordedFrames.has(frame)) {
      lines.push(`${sequence.name} ${frame} ${hashBytes(trevo.HEAPU8.subarray(pixelsAt, pixelsAt + words * 4))}`);
    }
  }
  return lines;
}

function goldenLines() {
  return readFileSync(process.env.TREVO_GOLDEN_FILE, 'utf8')
      .split('\n')
      .filter((line) => line !== '' && !line.startsWith('#'));
}

test('the wasm module draws the golden frames of the native build', async () => {
  const computed = [];
  for (const sequence of sequences) computed.push(...await sequenceLines(sequence));
  assert.deepEqual(computed, goldenLines());
});

test('the descriptor reached from JavaScript is the module\'s', async () => {
  const trevo = await createTrevo();
  assert.equal(trevo.UTF8ToString(trevo._trevoModuleName()), 'trevo v1.0 :: gendrax\'99');
});

test('render refuses a missing buffer or record and draws nothing', async () => {
  const trevo = await createTrevo();
  trevo._trevoModuleInit();
  const pixelsAt = trevo._malloc(64 * 48 * 4);
  const recordAt = trevo._malloc(kRecordBytes);
  trevo.HEAPU8.fill(0, pixelsAt, pixelsAt + 64 * 48 * 4);
  trevo.HEAPU8.fill(0, recordAt, recordAt + kRecordBytes);
  assert.equal(trevo._trevoModuleRender(0, 64, 48, 64, recordAt), 0);
  assert.equal(trevo._trevoModuleRender(pixelsAt, 64, 48, 64, 0), 0);
  assert.ok(trevo.HEAPU8.subarray(pixelsAt, pixelsAt + 64 * 48 * 4).every((b) => b === 0));
});
