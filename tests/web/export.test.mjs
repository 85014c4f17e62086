// The page's video export in headless Chromium, used as people use it: a
// tagged file plays, the dialog makes an MP4 and a WebM, which arrive as
// ordinary downloads; ffprobe checks their streams, frame count, duration,
// tags and range, and their frames are held to `trevo render`'s: the same
// bytes before the encoder, and 40 dB on the lit pixels after it. A
// cancelled export leaves no file anywhere.
import assert from 'node:assert/strict';
import {existsSync, readdirSync, readFileSync, renameSync, rmSync} from 'node:fs';
import {join} from 'node:path';
import {after, before, test} from 'node:test';

import {
  launchBrowser, litPsnr, longWav, run, serve, siteDir, tempDir, testSignal, waitFor, wavFile, writeFile, y4mFrames,
} from './harness.mjs';

const nativeTrevo = process.env.TREVO_NATIVE_TREVO;
const ffmpeg = process.env.TREVO_FFMPEG || 'ffmpeg';
const ffprobe = process.env.TREVO_FFPROBE || 'ffprobe';
const kWidth = 1280;
const kHeight = 720;
const kFrameBytes = kWidth * kHeight * 3 / 2;
let server, chromium, scratch, song, nativeFrames;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  scratch = tempDir();
  server = await serve(siteDir);
  chromium = await launchBrowser();
  // 3.5 s of the test signal with a title and an artist, as float WAV, so
  // that the page and trevo decode the same samples.
  const signal = testSignal(3.5);
  const plain = writeFile(scratch.dir, 'plain.wav', wavFile(signal.left, signal.right));
  song = join(scratch.dir, 'song.wav');
  run(ffmpeg, ['-v', 'error', '-i', plain, '-c', 'copy', '-metadata', 'title=Night Drive', '-metadata',
               'artist=The Testers', song]);
  const y4m = join(scratch.dir, 'native.y4m');
  run(nativeTrevo, ['render', song, '-o', y4m, '--quiet']);
  nativeFrames = y4mFrames(readFileSync(y4m), kFrameBytes);
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.close();
  if (scratch) scratch.remove();
});

async function openPlaying(downloads) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const foreign = [];
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(server.url) && !url.startsWith('data:') && !url.startsWith('blob:')) foreign.push(url);
  });
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
  await page.setViewport({width: 640, height: 360});
  await page.goto(server.url, {waitUntil: 'load'});
  await (await page.$('#file')).uploadFile(song);
  await waitFor(page, (s) => s.state === 'playing' && s.frame > 3, 'the song to play');
  return {page, errors, foreign};
}

// Opens the dialog from the bar, sets the form and makes the video.
async function makeVideo(page, {format, picture = 'none', text = ''}) {
  await page.evaluate(() => document.getElementById('make-video').click());
  await page.waitForFunction(() => document.getElementById('export').open &&
                                   document.getElementById('export-track').textContent !== '');
  await page.select('#export-format', format);
  await page.select('#export-picture', picture);
  await page.select('#export-trails', '0');
  await page.$eval('#export-text', (input, value) => { input.value = value; }, text);
  await page.evaluate(() => { window.trevoPage.exporter.lastResult = null; });
  await page.click('#export-start');
}

async function result(page, timeoutMs = 120000) {
  await page.waitForFunction(() => window.trevoPage.exporter.lastResult !== null, {timeout: timeoutMs});
  return page.evaluate(() => window.trevoPage.exporter.lastResult);
}

async function downloaded(dir, name, timeoutMs = 20000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    // The browser makes the folder with its first download.
    const names = existsSync(dir) ? readdirSync(dir) : [];
    if (names.includes(name) && !names.some((n) => n.endsWith('.crdownload'))) return join(dir, name);
    if (Date.now() > deadline) throw new Error(`no download ${name} in ${dir}: ${names.join(', ')}`);
    await sleep(100);
  }
}

function probe(path) {
  return JSON.parse(run(ffprobe, ['-v', 'error', '-count_frames', '-show_streams', '-show_format', '-of', 'json',
                                   path]).toString());
}

function decodedFrames(path) {
  const raw = run(ffmpeg, ['-v', 'error', '-i', path, '-fps_mode', 'passthrough', '-f', 'rawvideo', '-pix_fmt',
                           'yuv420p', '-']);
  const frames = [];
  for (let at = 0; at + kFrameBytes <= raw.length; at += kFrameBytes) frames.push(raw.subarray(at, at + kFrameBytes));
  return frames;
}

// Over all lit pixels 40 dB against trevo render's frames, and no frame far
// below (a frame out of place scores under 30).
function expectCloseToNative(frames, native) {
  let error = 0;
  let lit = 0;
  let worst = Infinity;
  frames.forEach((frame, i) => {
    const {db, count, sum} = litPsnr(native[i], frame, kWidth * kHeight);
    error += sum;
    lit += count;
    if (count > 100) worst = Math.min(worst, db);
  });
  const overall = 10 * Math.log10(255 * 255 * lit / error);
  assert.ok(overall >= 40, `lit pixels ${overall.toFixed(1)} dB against trevo render`);
  assert.ok(worst >= 37, `a frame's lit pixels ${worst.toFixed(1)} dB against trevo render`);
}

test('the page makes the video of the file playing, in MP4 and in WebM', async (t) => {
  const downloads = join(scratch.dir, 'downloads');
  const {page, errors, foreign} = await openPlaying(downloads);

  // The dialog open on the song with the form set, and frames as the
  // encoders would get them.
  async function framesBefore(wanted, {picture = 'none', fit = 'cover', trails = '0'} = {}) {
    await page.evaluate(() => document.getElementById('make-video').click());
    await page.waitForFunction(() => document.getElementById('export-track').textContent !== '');
    await page.select('#export-picture', picture);
    await page.select('#export-fit', fit);
    await page.select('#export-trails', trails);
    await page.$eval('#export-text', (input) => { input.value = ''; });
    const frames = await page.evaluate((w) => window.trevoPage.exporter.framesBeforeEncoding(w), wanted);
    await page.evaluate(() => document.getElementById('export').close());
    return frames.map((b64) => Buffer.from(b64, 'base64'));
  }

  await t.test('before the encoder, the frames are trevo render\'s, byte for byte', async () => {
    const wanted = [0, 1, 37, nativeFrames.length - 1];
    (await framesBefore(wanted)).forEach((bytes, i) => {
      assert.ok(bytes.equals(nativeFrames[wanted[i]]), `frame ${wanted[i]} differs from trevo render's`);
    });
  });

  await t.test('over a picture of the frame\'s size, with and without trails, as trevo render draws it', async () => {
    const picture = join(scratch.dir, 'picture.png');
    run(ffmpeg, ['-v', 'error', '-f', 'lavfi', '-i', `testsrc2=size=${kWidth}x${kHeight}`, '-frames:v', '1',
                 '-pix_fmt', 'rgb24', picture]);
    const y4m = join(scratch.dir, 'picture.y4m');
    run(nativeTrevo, ['render', song, '--background', picture, '-o', y4m, '--quiet']);
    const native = y4mFrames(readFileSync(y4m), kFrameBytes);
    await page.evaluate(() => document.getElementById('make-video').click());
    await (await page.$('#export-image')).uploadFile(picture);
    await page.evaluate(() => document.getElementById('export').close());
    const wanted = [0, 45, native.length - 1];
    (await framesBefore(wanted, {picture: 'pick'})).forEach((bytes, i) => {
      assert.ok(bytes.equals(native[wanted[i]]), `frame ${wanted[i]} over the picture differs from trevo render's`);
    });
    // With trails over it: only the light fades.
    run(nativeTrevo, ['render', song, '--background', picture, '--trails', '0.9', '-o', y4m, '-y', '--quiet']);
    const trailed = y4mFrames(readFileSync(y4m), kFrameBytes);
    (await framesBefore(wanted, {picture: 'pick', trails: '0.9'})).forEach((bytes, i) => {
      assert.ok(bytes.equals(trailed[wanted[i]]), `frame ${wanted[i]} with trails differs from trevo render's`);
    });
  });

  for (const c of [
    {format: 'mp4', video: 'h264', audio: 'aac', ext: 'mp4'},
    {format: 'webm', video: 'vp9', audio: 'opus', ext: 'webm'},
  ]) {
    await t.test(`${c.format}: ${c.video} and ${c.audio}, every frame, tagged limited-range BT.709`, async () => {
      await makeVideo(page, {format: c.format});
      const r = await result(page);
      assert.ok(r.ok, `the export failed: ${JSON.stringify(r)}`);
      const path = await downloaded(downloads, `song.trevo.${c.ext}`);
      const info = probe(path);
      const video = info.streams.find((s) => s.codec_type === 'video');
      const audio = info.streams.find((s) => s.codec_type === 'audio');
      assert.equal(video.codec_name, c.video);
      assert.equal(audio.codec_name, c.audio);
      assert.equal(info.streams.length, 2);
      assert.equal(video.width, kWidth);
      assert.equal(video.height, kHeight);
      assert.equal(video.pix_fmt, 'yuv420p');
      assert.equal(video.color_range, 'tv');
      assert.equal(video.color_space, 'bt709');
      assert.equal(Number(video.nb_read_frames), nativeFrames.length);
      assert.ok(Math.abs(Number(info.format.duration) - 3.5) < 0.1, `duration ${info.format.duration}`);
      // Matroska's tags name their target (MOVIE/TITLE).
      const tags = Object.fromEntries(Object.entries(info.format.tags || {})
                                          .map(([k, v]) => [k.toLowerCase().replace(/^movie\//, ''), v]));
      assert.equal(tags.title, 'Night Drive');
      assert.equal(tags.artist, 'The Testers');

      // The first frames, a few hundred faint stars, are the codecs' hardest.
      const frames = decodedFrames(path);
      assert.equal(frames.length, nativeFrames.length);
      expectCloseToNative(frames, nativeFrames);
    });
  }

  await t.test('where the browser has no H.264 encoder, the default is WebM', async () => {
    await page.evaluate(() => {
      const supported = VideoEncoder.isConfigSupported.bind(VideoEncoder);
      window.realSupport = supported;
      VideoEncoder.isConfigSupported = (config) => (config.codec.startsWith('avc1') ? Promise.resolve({supported: false})
                                                                                   : supported(config));
    });
    rmSync(join(downloads, 'song.trevo.webm'));
    let r;
    try {
      await makeVideo(page, {format: 'auto'});
      r = await result(page);
    } finally {
      await page.evaluate(() => { VideoEncoder.isConfigSupported = window.realSupport; });
    }
    assert.ok(r.ok, JSON.stringify(r));
    assert.equal(r.container, 'webm');
    assert.equal(probe(await downloaded(downloads, 'song.trevo.webm')).streams[0].codec_name, 'vp9');
    assert.equal(r.name, 'song.trevo.webm');
  });

  await t.test('cancel stops the export at once and leaves no file, downloaded or kept', async () => {
    const before = readdirSync(downloads).length;
    await page.select('#export-size', '1920x1080');
    await makeVideo(page, {format: 'mp4'});
    await page.waitForFunction(() => Number(document.getElementById('export-progress').value) > 0 ||
                                     window.trevoPage.exporter.lastResult !== null);
    await page.click('#export-cancel');
    const r = await result(page, 10000);
    assert.equal(r.cancelled, true, JSON.stringify(r));
    await sleep(500);
    assert.equal(readdirSync(downloads).length, before);
    const kept = await page.evaluate(async () => {
      const names = [];
      for await (const key of (await navigator.storage.getDirectory()).keys()) names.push(key);
      return names;
    });
    assert.deepEqual(kept, []);
    assert.match(await page.$eval('#export-note', (e) => e.textContent), /Cancelled/);
  });

  assert.deepEqual(errors, []);
  assert.deepEqual(foreign, []);
  await page.close();
  assert.ok(existsSync(downloads));
});

// Three short tracks of different loudness and lengths that are no whole
// number of frames, so the joins fall inside frames; the last untitled, so
// that its chapter takes its file's name.
function albumFiles() {
  const signal = testSignal(3.4);
  const cut = (from, to, scale) => wavFile(signal.left.slice(from * 44100, to * 44100).map((v) => v * scale),
                                           signal.right.slice(from * 44100, to * 44100).map((v) => v * scale));
  const parts = [[0, 1.23, 1, 'Opening'], [1.23, 2.31, 0.2, 'Quiet One'], [2.31, 3.4, 0.7, null]];
  return parts.map(([from, to, scale, title], i) => {
    const plain = writeFile(scratch.dir, `plain${i}.wav`, cut(from, to, scale));
    const path = join(scratch.dir, `${['one', 'two', 'last song'][i]}.wav`);
    run(ffmpeg, ['-v', 'error', '-y', '-i', plain, '-c', 'copy', ...(title ? ['-metadata', `title=${title}`] : []),
                 '-metadata', 'artist=The Testers', '-metadata', 'album=Test Album', path]);
    return path;
  });
}

function chapters(path) {
  return JSON.parse(run(ffprobe, ['-v', 'error', '-show_chapters', '-of', 'json', path]).toString()).chapters.map(
      (c) => ({start: Number(c.start_time), end: Number(c.end_time), title: c.tags && c.tags.title}));
}

test('the queue as an album: one video, the tracks back to back, a chapter a track', async (t) => {
  const files = albumFiles();
  const y4m = join(scratch.dir, 'album.y4m');
  run(nativeTrevo, ['render', ...files, '-o', y4m, '--quiet', '-y']);
  const native = y4mFrames(readFileSync(y4m), kFrameBytes);
  const nativeMp4 = join(scratch.dir, 'album-native.mp4');
  run(nativeTrevo, ['render', ...files, '-o', nativeMp4, '--quiet', '-y']);
  const nativeChapters = chapters(nativeMp4);
  assert.equal(nativeChapters.length, 3);
  const nativeStreams = probe(nativeMp4).streams.map((s) => s.codec_name);

  const downloads = join(scratch.dir, 'album-downloads');
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
  await page.setViewport({width: 640, height: 360});
  await page.goto(server.url, {waitUntil: 'load'});
  await (await page.$('#file')).uploadFile(...files);
  await waitFor(page, (s) => s.state === 'playing' && s.queue.length === 3, 'the first of the queue to play');

  for (const c of [{format: 'mp4', video: 'h264', audio: 'aac'}, {format: 'webm', video: 'vp9', audio: 'opus'}]) {
    await t.test(`${c.format}: the frames, the sound and the chapters of trevo render's album`, async () => {
      await page.evaluate(() => document.getElementById('make-video').click());
      await page.waitForFunction(() => document.getElementById('export').open &&
                                       document.getElementById('export-track').textContent !== '');
      await page.select('#export-what', 'album');
      await makeVideo(page, {format: c.format});
      const r = await result(page);
      assert.ok(r.ok, `the export failed: ${JSON.stringify(r)}`);
      const path = await downloaded(downloads, `Test Album.trevo.${c.format}`);
      const info = probe(path);
      // The MP4's chapter track is a data stream, as in trevo render's.
      assert.deepEqual(info.streams.map((s) => s.codec_name), c.format === 'mp4' ? nativeStreams : [c.video, c.audio]);
      const video = info.streams[0];
      assert.equal(video.color_range, 'tv');
      assert.equal(video.color_space, 'bt709');
      assert.equal(Number(video.nb_read_frames), native.length);
      assert.ok(Math.abs(Number(info.format.duration) - 3.4) < 0.1, `duration ${info.format.duration}`);
      const tags = Object.fromEntries(Object.entries(info.format.tags || {})
                                          .map(([k, v]) => [k.toLowerCase().replace(/^movie\//, ''), v]));
      assert.equal(tags.title, 'Test Album');
      assert.equal(tags.artist, 'The Testers');

      // The same chapters, to the millisecond.
      const ours = chapters(path);
      assert.deepEqual(ours.map((x) => x.title), ['Opening', 'Quiet One', 'last song']);
      assert.deepEqual(ours.map((x) => x.title), nativeChapters.map((x) => x.title));
      ours.forEach((x, i) => {
        assert.ok(Math.abs(x.start - nativeChapters[i].start) < 1e-3, `chapter ${i} starts at ${x.start}`);
        assert.ok(Math.abs(x.end - nativeChapters[i].end) < 1e-3, `chapter ${i} ends at ${x.end}`);
      });

      const frames = decodedFrames(path);
      assert.equal(frames.length, native.length);
      expectCloseToNative(frames, native);
    });
  }

  await t.test('each track shows its own text: its own title, and none where it has none', async () => {
    const plainPath = join(scratch.dir, 'album-plain.mp4');
    renameSync(join(downloads, 'Test Album.trevo.mp4'), plainPath);
    const plain = decodedFrames(plainPath);
    await makeVideo(page, {format: 'mp4', text: '{title}'});
    const r = await result(page);
    assert.ok(r.ok, `the export failed: ${JSON.stringify(r)}`);
    const titled = decodedFrames(await downloaded(downloads, 'Test Album.trevo.mp4'));
    // Where the text is: the luma that the titled video has and the plain
    // one has not, in the frame's lower quarter (the text's bottom left).
    const text = (i) => {
      const from = kWidth * Math.floor(kHeight * 3 / 4);
      const mask = new Uint8Array(kWidth * kHeight - from);
      for (let p = 0; p < mask.length; ++p) mask[p] = Math.abs(titled[i][from + p] - plain[i][from + p]) > 48 ? 1 : 0;
      return mask;
    };
    // Frames 30, 40 and 80 are in the first, second and third track.
    const [first, second, third] = [text(30), text(40), text(80)];
    const count = (m) => m.reduce((n, v) => n + v, 0);
    assert.ok(count(first) > 300, `the first track's title: ${count(first)} pixels`);
    assert.ok(count(second) > 300, `the second track's title: ${count(second)} pixels`);
    assert.ok(count(third) < 30, `the third track has no title, yet ${count(third)} pixels of text`);
    const differ = first.reduce((n, v, p) => n + (v !== second[p] ? 1 : 0), 0);
    assert.ok(differ > 0.3 * Math.max(count(first), count(second)), 'the second track shows the first\'s title');
  });
  assert.deepEqual(errors, []);
  await page.close();
});

// A long file is streamed, not held: here short files are streamed as the
// export streams a long one, and what it reads is held to the file decoded
// whole (the player's way): the same records at the working rate, and the
// same samples but for the resampler's rounding from another rate.
test('a streamed file gives the export what the file decoded whole does', async () => {
  const flac = join(scratch.dir, 'long48k.flac');
  const signal = testSignal(25);
  const plain = writeFile(scratch.dir, 'long44k.wav', wavFile(signal.left, signal.right));
  run(ffmpeg, ['-v', 'error', '-y', '-i', plain, '-ar', '48000', '-sample_fmt', 's32', flac]);
  // 5.1 with a centre of its own: a stream that kept only the first two
  // channels would lose it.
  const surround = join(scratch.dir, 'surround.flac');
  run(ffmpeg, ['-v', 'error', '-y', '-i', plain, '-af',
               'pan=5.1|FL=0.5*c0|FR=0.5*c1|FC=0.5*c0-0.3*c1|LFE=0.1*c0|BL=0.3*c1|BR=0.3*c0', surround]);
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.goto(server.url, {waitUntil: 'load'});
  await page.evaluate(() => {
    const input = document.createElement('input');
    input.type = 'file';
    input.multiple = true;
    input.id = 'streamed';
    document.body.append(input);
  });
  await (await page.$('#streamed')).uploadFile(song, flac, surround);
  const got = await page.evaluate(async () => {
    const {AlbumAudio} = await import('./album.js');
    const {makeRecords} = await import('./export.js');
    const {decodeWhole} = await import('./audio.js');
    const rate = 44100;
    const out = {};
    for (const file of document.getElementById('streamed').files) {
      const buffer = await decodeWhole(await file.arrayBuffer(), rate);
      const whole = [buffer.getChannelData(0), buffer.getChannelData(1)];
      const held = new AlbumAudio([{channels: whole, name: file.name}], rate);
      const streamed = new AlbumAudio([{file, name: file.name, stream: true}], rate);
      const gain = {mode: 'auto', factor: 1};
      const [a, b] = [await makeRecords(held, gain), await makeRecords(streamed, gain)];
      const r = {length: [held.length, streamed.length], frames: [a.frames, b.frames]};
      const [ra, rb] = [await a.next(0, a.frames), await b.next(0, b.frames)];
      r.sameRecords = ra.length === rb.length && ra.every((v, i) => v === rb[i]);
      // The samples, through a reader as the sound track reads them.
      const reader = streamed.reader();
      let worst = 0;
      const step = 44100;
      const left = new Float32Array(step);
      const right = new Float32Array(step);
      for (let at = 0; at < streamed.length; at += step) {
        const n = await reader.read(at, left, right);
        for (let i = 0; i < n; ++i) worst = Math.max(worst, Math.abs(left[i] - whole[0][at + i]));
      }
      r.worst = worst;
      out[file.name] = r;
    }
    return out;
  });
  const wav = got['song.wav'];
  assert.equal(wav.length[0], wav.length[1]);
  assert.ok(wav.sameRecords, 'the streamed file\'s records differ from the held one\'s');
  assert.equal(wav.worst, 0);
  const resampled = got['long48k.flac'];
  assert.ok(Math.abs(resampled.length[0] - resampled.length[1]) <= 1, JSON.stringify(resampled.length));
  assert.ok(resampled.worst < 1e-5, `the streamed samples differ by ${resampled.worst}`);
  const mixed = got['surround.flac'];
  assert.equal(mixed.length[0], mixed.length[1]);
  assert.ok(mixed.worst < 1e-5, `the streamed 5.1 mix differs by ${mixed.worst}`);
  assert.deepEqual(errors, []);
  await page.close();
});

test('a file over 15 minutes, which the player streams, is made into a video as it streams', async () => {
  const long = longWav(join(scratch.dir, 'sixteen minutes.wav'), 16 * 60);
  const downloads = join(scratch.dir, 'long-downloads');
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads, eventsEnabled: true});
  await page.goto(server.url, {waitUntil: 'load'});
  await (await page.$('#file')).uploadFile(long);
  await waitFor(page, (s) => s.state === 'playing' && s.duration > 15 * 60, 'the long file to stream');
  await page.evaluate(() => document.getElementById('make-video').click());
  await page.waitForFunction(() => document.getElementById('export-track').textContent !== '');
  assert.match(await page.$eval('#export-track', (e) => e.textContent), /16 min 00 s/);
  assert.equal(await page.$eval('#export-start', (e) => e.disabled), false);
  await makeVideo(page, {format: 'mp4'});
  // Under way: frames joined, with the time left; then cancelled.
  await page.waitForFunction(() => Number(document.getElementById('export-progress').value) > 0.002 ||
                                   window.trevoPage.exporter.lastResult !== null, {timeout: 60000});
  assert.match(await page.$eval('#export-note', (e) => e.textContent), /% · .* left/);
  await page.click('#export-cancel');
  const r = await result(page, 10000);
  assert.equal(r.cancelled, true, JSON.stringify(r));
  assert.deepEqual(errors, []);
  await page.close();
});
