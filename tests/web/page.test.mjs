// The page in headless Chromium, served from a local server: a generated
// audio file given through the file input plays with the module drawing
// live, its frames follow the audio clock, and a paused frame is the native
// `trevo snapshot` of the same frame, pixel for pixel. Also the demo on one
// click, the keys, the canvas size, and the messages for files that do not
// decode and browsers without WebAssembly or Web Audio.
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {launchBrowser, pngPixels, run, serve, siteDir, tempDir, status, testSignal, waitFor, wavFile, writeFile} from './harness.mjs';

const nativeTrevo = process.env.TREVO_NATIVE_TREVO;
// An audio record: a 4-byte header, 2 x 512 samples, then 2 x 256 bands.
const kRecordBytes = 1540;
const kBandsAt = 4 + 2 * 512;
let server, chromium, scratch;

before(async () => {
  scratch = tempDir();
  server = await serve(siteDir);
  chromium = await launchBrowser();
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.close();
  if (scratch) scratch.remove();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A page at a fixed size that fails the test on any request that leaves
// the local server.
async function openPage({width = 320, height = 240, scale = 1, query = '', before: prepare} = {}) {
  const page = await chromium.browser.newPage();
  const foreign = [];
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(server.url) && !url.startsWith('data:')) foreign.push(url);
  });
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  await page.setViewport({width, height, deviceScaleFactor: scale});
  if (prepare) await page.evaluateOnNewDocument(prepare);
  await page.goto(server.url + query, {waitUntil: 'load'});
  return {page, foreign, errors};
}

// The canvas's pixels, with the page's status taken in the same turn of
// its event loop.
async function canvasNow(page) {
  const {pixels, state} = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 8192) text += String.fromCharCode(...data.subarray(i, i + 8192));
    return {pixels: btoa(text), state: window.trevoPage.status()};
  });
  return {pixels: Buffer.from(pixels, 'base64'), state};
}

function litPixels(rgba) {
  let lit = 0;
  for (let i = 0; i < rgba.length; i += 4) if (rgba[i] | rgba[i + 1] | rgba[i + 2]) ++lit;
  return lit;
}

async function uploadFile(page, path) {
  const input = await page.$('#file');
  await input.uploadFile(path);
}

test('a file from the file input plays live, on the audio clock, and a paused frame is trevo snapshot\'s', async (t) => {
  const signal = testSignal(3);
  const wav = writeFile(scratch.dir, 'signal.wav', wavFile(signal.left, signal.right));
  const {page, foreign, errors} = await openPage();
  await uploadFile(page, wav);
  await waitFor(page, (s) => s.state === 'playing' && s.frame >= 0, 'the first frame');

  await t.test('the frame index follows currentTime x fps, each index drawn once', async () => {
    const started = Date.now();
    const samples = [];
    while (Date.now() - started < 2000) {
      samples.push(await status(page));
      await sleep(97);
    }
    for (const s of samples) {
      const heard = s.contextTime - s.startedAt + s.startOffset - s.outputLatency - s.avOffset;
      const due = Math.floor(heard * s.frameRate + 1e-9);
      assert.ok(s.frame <= due && s.frame >= due - 1, `frame ${s.frame} at ${heard.toFixed(4)} s (due ${due})`);
      assert.equal(s.calls, s.frame + 1, 'the module is called once for every frame index up to the one shown');
      assert.equal(s.dropped, 0);
    }
    const last = samples[samples.length - 1];
    assert.ok(last.frame >= 45, `only ${last.frame} frames after 2 s of playing`);
  });

  await t.test('the canvas is not black and changes from frame to frame', async () => {
    const first = await canvasNow(page);
    await sleep(150);
    const second = await canvasNow(page);
    assert.ok(second.state.frame > first.state.frame, 'the frame advanced');
    const pixels = first.pixels.length / 4;
    assert.equal(pixels, 320 * 240);
    assert.ok(litPixels(first.pixels) > pixels / 100, `only ${litPixels(first.pixels)} lit pixels`);
    assert.ok(!first.pixels.equals(second.pixels), 'two frames apart, the picture is the same');
    for (let i = 3; i < first.pixels.length; i += 4) assert.equal(first.pixels[i], 255, 'opaque');
  });

  await t.test('Space pauses; the frame shown equals trevo snapshot of that frame index', async () => {
    assert.ok(nativeTrevo, 'TREVO_NATIVE_TREVO is not set: it names the native trevo program');
    await page.keyboard.press('Space');
    const paused = await waitFor(page, (s) => s.state === 'paused', 'the pause');
    await sleep(300);
    const shown = await canvasNow(page);
    assert.equal(shown.state.frame, paused.frame, 'nothing is drawn while paused');
    const frame = shown.state.frame;
    const snapshot = join(scratch.dir, 'snapshot.png');
    // The middle of the frame's time, so it is frame `frame` on any rounding.
    // Both with auto, the page's default and trevo's: for a file decoded
    // whole, the track gain of the same meter on the same samples.
    assert.equal(shown.state.gainSetting, 'auto');
    run(nativeTrevo, ['snapshot', wav, '--at', String((frame + 0.5) / 30), '--size', '320x240', '--fps', '30',
                      '--gain', 'auto', '-o', snapshot, '--quiet', '-y']);
    const native = pngPixels(snapshot);
    assert.equal(native.length, shown.pixels.length);
    const differing = countDiffering(native, shown.pixels);
    assert.equal(differing, 0, `${differing} pixels of frame ${frame} differ from trevo snapshot`);

    // And what the browser shows on screen: the canvas is not scaled or
    // filtered on its way there.
    await page.evaluate(() => { document.getElementById('message').hidden = true; });
    const screenshot = join(scratch.dir, 'screen.png');
    await page.screenshot({path: screenshot});
    assert.equal(countDiffering(native, pngPixels(screenshot)), 0, 'the screenshot differs from trevo snapshot');
  });

  assert.deepEqual(foreign, [], 'requests that left the local server');
  assert.deepEqual(errors, []);
  await page.close();
});

// The page builds each frame's record in wasm from the samples the browser
// decoded; the native hosts build it with FFmpeg's samples and FFTW. A
// float WAV decodes to the same samples on both sides, and the gain (the
// track's loudness meter, the follower) is the same code on the same
// samples, so the header and the samples
// are equal byte for byte. A band may differ by 1: FFTW works in single
// precision, the page's transform in double, so the power of a bin can land
// on either side of a band's threshold when it lies within a float's
// rounding of it.
for (const gain of ['auto', 'follow', '2.5']) {
  test(`with gain ${gain}, the page's records are the native record builder's for the same file`, async (t) => {
    const nativeRecords = process.env.TREVO_NATIVE_RECORDS;
    assert.ok(nativeRecords, 'TREVO_NATIVE_RECORDS is not set: it names the native_records program');
    const signal = testSignal(3);
    const wav = writeFile(scratch.dir, 'records.wav', wavFile(signal.left, signal.right));
    const native = run(nativeRecords, [wav, '30', gain]);
    const frames = native.length / kRecordBytes;
    assert.equal(frames, 90);

    const {page, errors} = await openPage({query: `?gain=${gain}`});
    await uploadFile(page, wav);
    const playing = await waitFor(page, (s) => s.state === 'playing' && s.frame >= 0, 'the file to play');
    assert.equal(playing.frames, frames);
    await page.keyboard.press('Space');
    const web = Buffer.from(await page.evaluate((n) => window.trevoPage.records(n), frames), 'base64');
    assert.equal(web.length, native.length);

    let bandsOffByOne = 0;
    for (let frame = 0; frame < frames; ++frame) {
      const at = frame * kRecordBytes;
      const want = native.subarray(at, at + kRecordBytes);
      const got = web.subarray(at, at + kRecordBytes);
      assert.ok(got.subarray(0, kBandsAt).equals(want.subarray(0, kBandsAt)), `frame ${frame}: header or samples differ`);
      for (let i = kBandsAt; i < kRecordBytes; ++i) {
        const difference = Math.abs(got.readInt8(i) - want.readInt8(i));
        assert.ok(difference <= 1, `frame ${frame}, band byte ${i - kBandsAt}: ${got.readInt8(i)}, native ${want.readInt8(i)}`);
        bandsOffByOne += difference;
      }
    }
    t.diagnostic(`${bandsOffByOne} of ${frames * 512} bands differ by 1`);
    // A rounding difference is rare; many would mean a different mapping.
    assert.ok(bandsOffByOne <= frames * 512 / 1000, `${bandsOffByOne} bands differ by 1`);
    // auto is the track gain for a whole file, and the test signal is
    // quieter than its target; follow moves with the signal.
    const {gain: used} = await status(page);
    const expected = {auto: used > 1, follow: used > 0}[gain] ?? used === Number(gain);
    assert.ok(expected, `the page's gain is ${used}`);
    assert.deepEqual(errors, []);
    await page.close();
  });
}

test('a gain in the address that is not a gain gives one clear message', async () => {
  const {page, errors} = await openPage({query: '?gain=loud'});
  const s = await status(page);
  assert.equal(s.state, 'failed');
  assert.equal(s.message, 'gain=loud in the address: give auto, track, follow or a number of at least 0');
  assert.deepEqual(errors, []);
  await page.close();
});

function countDiffering(a, b) {
  let differing = 0;
  for (let i = 0; i < a.length; i += 4) {
    if (a[i] !== b[i] || a[i + 1] !== b[i + 1] || a[i + 2] !== b[i + 2] || a[i + 3] !== b[i + 3]) ++differing;
  }
  return differing;
}

test('one click plays the demo; the arrows seek; the canvas has the window\'s device pixels', async () => {
  const {page, foreign, errors} = await openPage({width: 300, height: 200, scale: 2});
  const idle = await status(page);
  assert.equal(idle.state, 'idle');
  assert.match(await page.$eval('#prompt', (e) => e.textContent), /click/i);
  await page.mouse.click(150, 40);
  const playing = await waitFor(page, (s) => s.state === 'playing' && s.frame >= 5, 'the demo\'s frames');
  assert.equal(playing.name, 'the demo');
  assert.deepEqual(playing.canvas, {width: 600, height: 400});
  assert.ok(playing.frames > 500, `the demo has ${playing.frames} frames`);
  assert.ok(litPixels((await canvasNow(page)).pixels) > 0);

  await page.keyboard.press('ArrowRight');
  const ahead = await waitFor(page, (s) => s.frame >= 300, 'the frames 10 s on');
  assert.ok(ahead.frame < 330, `frame ${ahead.frame} after a 10 s seek`);
  assert.ok(ahead.calls < 60, 'the frames skipped by a seek are not drawn');
  await page.keyboard.press('ArrowLeft');
  const back = await waitFor(page, (s) => s.frame < 100 && s.calls > ahead.calls, 'the frames 10 s back');
  assert.equal(back.dropped, 0);

  await page.keyboard.press('Space');
  const paused = await waitFor(page, (s) => s.state === 'paused', 'the pause');
  await sleep(250);
  const still = await status(page);
  assert.equal(still.frame, paused.frame);
  assert.ok(still.contextTime - paused.contextTime < 0.05, 'the audio clock stops while paused');
  await page.keyboard.press('Space');
  await waitFor(page, (s) => s.state === 'playing' && s.frame > paused.frame, 'playing on');

  assert.deepEqual(foreign, []);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a file that is not audio gives one clear message and the page stays usable', async () => {
  const text = writeFile(scratch.dir, 'notes.txt', 'these are not the sounds you are looking for\n');
  const {page, errors} = await openPage();
  await uploadFile(page, text);
  const failed = await waitFor(page, (s) => s.state === 'failed', 'the failure');
  assert.match(failed.message, /^notes\.txt: this is text \(text\/plain\), not audio/);
  assert.ok(await page.$eval('#panel', (e) => !e.hidden), 'the start panel is back');
  const signal = testSignal(0.5);
  await uploadFile(page, writeFile(scratch.dir, 'short.wav', wavFile(signal.left, signal.right)));
  await waitFor(page, (s) => s.state === 'ended', 'the short file played to its end');
  const ended = await status(page);
  assert.equal(ended.frame, ended.frames - 1, 'the last frame shown is the track\'s last');
  assert.equal(ended.frames, 15);
  assert.deepEqual(errors, []);
  await page.close();
});

const kMissing = [
  {name: 'WebAssembly', remove: () => { delete window.WebAssembly; }, message: /no WebAssembly/},
  {name: 'Web Audio', remove: () => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
    delete window.OfflineAudioContext;
  }, message: /no Web Audio/},
];

for (const missing of kMissing) {
  test(`without ${missing.name} the page says so`, async () => {
    const {page, errors} = await openPage({before: missing.remove});
    const s = await status(page);
    assert.equal(s.state, 'unsupported');
    assert.match(s.message, missing.message);
    assert.ok(await page.$eval('#panel', (e) => e.hidden));
    assert.deepEqual(errors, []);
    await page.close();
  });
}
