// The page as people use it, in headless Chromium: a 3-hour file plays,
// seeks and pauses with wasm memory small; a second start while the first
// is still decoding leaves only the second playing; the microphone (the
// browser's fake device) moves the picture and its tone is in the records;
// the control bar by keyboard and by touch at a phone's size; and the page
// opens and plays with its server gone once it has been visited.
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, longWav, pngPixels, serve, siteDir, tempDir, status, testSignal, waitFor, wavFile, writeFile} from './harness.mjs';

const kRecordBytes = 1540;
const kBandsAt = 4 + 2 * 512;
const kWasmBound = 64 << 20;
// The bar's top edge, in its accent colour.
const kAccent = [0xe8, 0xa3, 0x3d];
let server, chromium, scratch;

// What the fake microphone hears, over and over: a steady tone.
const kToneHz = 1000;
function toneWav(path) {
  const rate = 44100;
  const samples = rate * 2;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; ++i) data.writeInt16LE(Math.round(16000 * Math.sin(2 * Math.PI * kToneHz * i / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  [[16, 16, 4], [20, 1, 2], [22, 1, 2], [24, rate, 4], [28, rate * 2, 4], [32, 2, 2], [34, 16, 2]].forEach(
      ([at, value, size]) => (size === 4 ? header.writeUInt32LE(value, at) : header.writeUInt16LE(value, at)));
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  return writeFile(scratch.dir, path, Buffer.concat([header, data]));
}

before(async () => {
  scratch = tempDir();
  server = await serve(siteDir);
  // The fake microphone, allowed without asking.
  chromium = await launchBrowser({extraArgs: [
    '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${toneWav('tone.wav')}`,
  ]});
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.close();
  if (scratch) scratch.remove();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Counts the AudioBufferSourceNodes started and not yet stopped or ended,
// and the media elements playing.
function countSources() {
  const playing = new Set();
  const start = AudioBufferSourceNode.prototype.start;
  AudioBufferSourceNode.prototype.start = function (...args) {
    playing.add(this);
    this.addEventListener('ended', () => playing.delete(this));
    return start.apply(this, args);
  };
  const stop = AudioBufferSourceNode.prototype.stop;
  AudioBufferSourceNode.prototype.stop = function (...args) {
    playing.delete(this);
    return stop.apply(this, args);
  };
  const play = HTMLMediaElement.prototype.play;
  const elements = new Set();
  HTMLMediaElement.prototype.play = function (...args) {
    elements.add(this);
    return play.apply(this, args);
  };
  window.trevoTestSources = () => playing.size + [...elements].filter((e) => !e.paused).length;
}

async function openPage({width = 320, height = 240, scale = 1, mobile = false, query = '', before: prepare,
                         url = server.url} = {}) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.setViewport({width, height, deviceScaleFactor: scale, isMobile: mobile, hasTouch: mobile});
  if (prepare) await page.evaluateOnNewDocument(prepare);
  await page.goto(url + query, {waitUntil: 'load'});
  return {page, errors};
}

test('a 3-hour file plays, seeks and pauses with the wasm memory under 64 MB', async () => {
  const hours = 3;
  const wav = longWav(join(scratch.dir, 'three-hours.wav'), hours * 3600);
  const {page, errors} = await openPage({before: countSources});
  await (await page.$('#file')).uploadFile(wav);
  const playing = await waitFor(page, (s) => s.state === 'playing' && s.frame >= 10, 'the first frames', 20000);
  assert.equal(playing.kind, 'stream');
  assert.equal(playing.frames, hours * 3600 * 30);
  assert.ok(Math.abs(playing.duration - hours * 3600) < 1, `duration ${playing.duration}`);
  assert.equal(await page.$eval('#length', (e) => e.textContent), '3:00:00');

  // To 2:30:00 with the seek slider, as a person drags it.
  await page.$eval('#seek', (slider) => {
    slider.value = String(2.5 * 3600);
    slider.dispatchEvent(new Event('input'));
    slider.dispatchEvent(new Event('change'));
  });
  const sought = await waitFor(page, (s) => s.frame >= 2.5 * 3600 * 30 + 10, 'the frames at 2:30:00', 20000);
  assert.ok(sought.frame < 2.5 * 3600 * 30 + 60, `frame ${sought.frame} after seeking to 2:30:00`);
  assert.ok(sought.calls < 200, 'the frames skipped by the seek are not drawn');
  assert.equal(sought.dropped, 0);
  // The file's tone bursts are what the records show.
  let swing = 0;
  for (const until = Date.now() + 2500; Date.now() < until && swing <= 20;) {
    const record = Buffer.from(await page.evaluate(() => window.trevoPage.lastRecord()), 'base64');
    assert.equal(record.length, kRecordBytes);
    for (let i = 4; i < 4 + 512; ++i) swing = Math.max(swing, Math.abs(record.readInt8(i)));
    await sleep(30);
  }
  assert.ok(swing > 20, `the records' samples swing by at most ${swing}`);

  await page.keyboard.press('Space');
  const paused = await waitFor(page, (s) => s.state === 'paused', 'the pause');
  await sleep(300);
  const still = await status(page);
  assert.equal(still.frame, paused.frame);
  assert.ok(Math.abs(still.position - paused.position) < 0.05, 'the position holds while paused');
  assert.ok(still.wasmBytes <= kWasmBound, `wasm memory ${still.wasmBytes} bytes`);
  assert.equal(await page.evaluate(() => window.trevoTestSources()), 0, 'nothing plays while paused');
  await page.keyboard.press('Space');
  await waitFor(page, (s) => s.state === 'playing' && s.frame > paused.frame, 'playing on');
  assert.deepEqual(errors, []);
  await page.close();
});

// A second start while the first file decodes: by dropping a file, and by
// a click for the demo. Only the second plays, now and once the first's
// decode is long done.
const kSecondStarts = [
  {
    name: 'a dropped file',
    start: (page) => page.evaluate(() => {
      const n = 5 * 44100;
      const bytes = new DataView(new ArrayBuffer(44 + n * 8));
      const text = (at, s) => [...s].forEach((c, i) => bytes.setUint8(at + i, c.charCodeAt(0)));
      text(0, 'RIFF');
      bytes.setUint32(4, 36 + n * 8, true);
      text(8, 'WAVEfmt ');
      [[16, 16, 4], [20, 3, 2], [22, 2, 2], [24, 44100, 4], [28, 44100 * 8, 4], [32, 8, 2], [34, 32, 2]].forEach(
          ([at, value, size]) => (size === 4 ? bytes.setUint32(at, value, true) : bytes.setUint16(at, value, true)));
      text(36, 'data');
      bytes.setUint32(40, n * 8, true);
      for (let i = 0; i < n; ++i) {
        const x = 0.5 * Math.sin(2 * Math.PI * 330 * i / 44100);
        bytes.setFloat32(44 + i * 8, x, true);
        bytes.setFloat32(48 + i * 8, x, true);
      }
      const transfer = new DataTransfer();
      transfer.items.add(new File([bytes.buffer], 'second.wav', {type: 'audio/wav'}));
      window.dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));
    }),
    playing: 'second.wav',
  },
  {name: 'the demo', start: (page) => page.click('#demo'), playing: 'the demo'},
];

for (const second of kSecondStarts) {
  test(`${second.name} during the first file's decode leaves one source playing, the second`, async () => {
    const signal = testSignal(40);
    const first = writeFile(scratch.dir, 'first.wav', wavFile(signal.left, signal.right));
    const {page, errors} = await openPage({before: countSources});
    await (await page.$('#file')).uploadFile(first);
    const loading = await status(page);
    assert.equal(loading.state, 'loading', 'the first file is still decoding');
    await second.start(page);
    const playing = await waitFor(page, (s) => s.state === 'playing' && s.frame >= 0, 'the second to play');
    assert.equal(playing.name, second.playing);
    // Long enough for the first file's decode to have ended.
    await sleep(1500);
    const later = await status(page);
    assert.equal(later.name, second.playing);
    assert.equal(await page.evaluate(() => window.trevoTestSources()), 1, 'sources playing');
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('the microphone: the fake device\'s tone is in the records and moves the picture', async () => {
  // At 1920 x 1080 the first frame grows wasm memory: the samples must
  // still arrive.
  const {page, errors} = await openPage({width: 1920, height: 1080});
  await page.keyboard.press('m');
  const live = await waitFor(page, (s) => s.state === 'playing' && s.kind === 'live' && s.frame >= 30, 'live frames');
  assert.equal(live.name, 'Microphone');
  assert.equal(await page.$eval('#length', (e) => e.textContent), 'live');
  // Over a second and a half of frames, the records carry the tone: samples
  // that swing, and the loudest band the tone's.
  const toneBand = Math.round(kToneHz / (44100 / 512));
  let swing = 0, toneFrames = 0, records = 0;
  const frames = new Set();
  const until = Date.now() + 1500;
  while (Date.now() < until) {
    const {record, frame} = await page.evaluate(() => ({
      record: window.trevoPage.lastRecord(), frame: window.trevoPage.status().frame,
    }));
    frames.add(frame);
    const bytes = Buffer.from(record, 'base64');
    for (let i = 4; i < 4 + 512; ++i) swing = Math.max(swing, Math.abs(bytes.readInt8(i)));
    const bands = [...bytes.subarray(kBandsAt, kBandsAt + 256)];
    const loudest = bands.indexOf(Math.max(...bands));
    if (Math.abs(loudest - toneBand) <= 1 && bands[loudest] > 100) ++toneFrames;
    ++records;
    await sleep(40);
  }
  assert.ok(frames.size > 10, `only ${frames.size} distinct frames shown`);
  const picture = () => page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0, sum = 0;
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] | data[i + 1] | data[i + 2]) ++lit;
      sum = (sum * 31 + data[i] + data[i + 1] + data[i + 2]) >>> 0;
    }
    return {lit, sum};
  });
  const one = await picture();
  await sleep(200);
  const two = await picture();
  assert.ok(one.lit > 0 && one.sum !== two.sum, 'the picture moves');
  assert.ok(swing > 20, `the samples swing by at most ${swing}`);
  assert.ok(toneFrames >= records * 0.8, `the tone is the loudest band in ${toneFrames} of ${records} records`);
  assert.ok(live.dropped <= 4, `${live.dropped} frames skipped`);
  assert.deepEqual(errors, []);
  await page.close();
});

const kRefusals = [
  {name: 'NotAllowedError', message: /did not allow the microphone/},
  {name: 'NotFoundError', message: /^No microphone was found\.$/},
];

for (const refusal of kRefusals) {
  test(`a microphone that fails with ${refusal.name} gives one clear message; the page stays usable`, async () => {
    const {page, errors} = await openPage({
      before: `navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('refused', '${refusal.name}'));`,
    });
    await page.click('#panel .live-mic');
    const failed = await waitFor(page, (s) => s.state === 'failed', 'the failure');
    assert.match(failed.message, refusal.message);
    assert.ok(await page.$eval('#panel', (e) => !e.hidden), 'the start panel is back');
    await page.mouse.click(160, 20);
    await waitFor(page, (s) => s.state === 'playing' && s.name === 'the demo' && s.frame >= 2, 'the demo');
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('a browser whose WebAssembly has no SIMD is told so', async () => {
  // Such a browser rejects any module with a vector type in it.
  const {page, errors} = await openPage({
    before: () => {
      const validate = WebAssembly.validate;
      WebAssembly.validate = (bytes) => !new Uint8Array(bytes).includes(0x7b) && validate(bytes);
    },
  });
  const s = await status(page);
  assert.equal(s.state, 'unsupported');
  assert.match(s.message, /WebAssembly has no SIMD/);
  assert.deepEqual(errors, []);
  await page.close();
});

// Whether the screenshot shows the bar: its top edge is a row of its
// accent colour across most of the window, somewhere in the lowest rows.
async function barShown(page, width, height, scale) {
  const path = join(scratch.dir, 'bar.png');
  await page.screenshot({path});
  const rgba = pngPixels(path);
  const w = width * scale;
  const h = height * scale;
  assert.equal(rgba.length, w * h * 4);
  for (let row = Math.floor(h * 0.6); row < h; ++row) {
    let accent = 0;
    for (let x = 0; x < w; ++x) {
      const at = (row * w + x) * 4;
      if (kAccent.every((c, i) => Math.abs(rgba[at + i] - c) <= 8)) ++accent;
    }
    if (accent > w * 0.9) return true;
  }
  return false;
}

describe('the control bar', () => {
  test('by keyboard alone: Tab brings it, its buttons and slider work, it goes away again', async () => {
    const width = 800, height = 450;
    const {page, errors} = await openPage({width, height});
    await page.keyboard.press('Space');
    await waitFor(page, (s) => s.state === 'playing' && s.frame >= 5, 'the demo');
    assert.equal(await barShown(page, width, height, 1), false, 'the bar is away while playing untouched');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'play');
    await sleep(500);  // its way in
    assert.equal(await barShown(page, width, height, 1), true, 'focus brings the bar');
    assert.equal(await page.$eval('#name', (e) => e.textContent), 'the demo');
    await page.keyboard.press('Enter');
    const paused = await waitFor(page, (s) => s.state === 'paused', 'the pause by the button');
    assert.equal(await page.$eval('#play', (e) => e.getAttribute('aria-label')), 'Play');
    await page.keyboard.press('Enter');
    await waitFor(page, (s) => s.state === 'playing', 'playing on by the button');
    await page.keyboard.press('Tab');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'seek');
    await page.keyboard.press('End');
    const end = await waitFor(page, (s) => s.state === 'ended', 'the end, by the slider', 5000);
    assert.ok(end.frame > paused.frame + 400, `frame ${end.frame} at the end`);
    // On past the volume and the file button to the bar's microphone.
    for (let i = 0; i < 8 && !(await page.evaluate(() => document.activeElement.matches('.bar .live-mic'))); ++i) {
      await page.keyboard.press('Tab');
    }
    await page.keyboard.press('Enter');
    await waitFor(page, (s) => s.state === 'playing' && s.kind === 'live', 'the microphone');
    await page.evaluate(() => document.activeElement.blur());
    await sleep(3000);
    assert.equal(await barShown(page, width, height, 1), false, 'the bar goes away after a while');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('by touch on a phone (390 x 844): a tap brings it, its slider seeks, nothing scrolls sideways', async () => {
    const width = 390, height = 844, scale = 2;
    const {page, errors} = await openPage({width, height, scale, mobile: true});
    const layout = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth,
      panel: document.getElementById('panel').getBoundingClientRect().width,
      keys: getComputedStyle(document.querySelector('.keys')).display,
      prompt: document.getElementById('prompt').innerText,
    }));
    assert.ok(layout.scroll <= width, `the page is ${layout.scroll} px wide`);
    assert.ok(layout.panel >= width - 40, `the start panel is ${layout.panel} px wide`);
    assert.equal(layout.keys, 'none', 'no talk of keys on a touch screen');
    assert.match(layout.prompt, /^Tap anywhere/);

    await page.touchscreen.tap(width / 2, 60);
    await waitFor(page, (s) => s.state === 'playing' && s.frame >= 5, 'the demo');
    assert.equal(await barShown(page, width, height, scale), false, 'the bar is away while playing untouched');
    await page.touchscreen.tap(width / 2, height / 3);
    await sleep(400);
    assert.equal(await barShown(page, width, height, scale), true, 'a tap brings the bar');
    assert.equal((await status(page)).state, 'playing', 'the tap that brings the bar does not pause');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth) <= width, 'the bar fits the width');

    const slider = await (await page.$('#seek')).boundingBox();
    assert.ok(slider.height >= 40, `the slider is ${slider.height} px tall`);
    await page.touchscreen.tap(slider.x + slider.width * 0.75, slider.y + slider.height / 2);
    const sought = await waitFor(page, (s) => s.position > 12, 'the seek by a tap on the slider', 5000);
    assert.ok(sought.position < 18, `at ${sought.position} s`);
    const play = await (await page.$('#play')).boundingBox();
    assert.ok(play.width >= 44 && play.height >= 44, `the play button is ${play.width} x ${play.height}`);
    await page.touchscreen.tap(play.x + play.width / 2, play.y + play.height / 2);
    await waitFor(page, (s) => s.state === 'paused', 'the pause by the button');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

test('once visited, the page opens and plays the demo with its server gone', async () => {
  const own = await serve(siteDir);
  const {page, errors} = await openPage({url: own.url});
  await page.evaluate(async () => {
    await navigator.serviceWorker.ready;
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => navigator.serviceWorker.addEventListener('controllerchange', resolve));
    }
  });
  const manifest = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=manifest]').href)).json());
  assert.equal(manifest.name, 'trevo');
  assert.ok(manifest.icons.some((icon) => icon.sizes === '512x512'));
  await own.close();
  await page.reload({waitUntil: 'load'});
  assert.equal((await status(page)).state, 'idle');
  await page.mouse.click(160, 20);
  await waitFor(page, (s) => s.state === 'playing' && s.frame >= 10, 'the demo, offline');
  assert.deepEqual(errors, []);
  await page.close();
});
