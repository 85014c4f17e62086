// The player's behaviour that people noticed missing or wrong, in headless
// Chromium: the time and the slider at and after the end, the slider's
// focus, a failed start that leaves what plays, files that are no audio,
// icons that need no font, the title and artist from the tags, volume and
// mute, a queue, a stop for live input, the screen kept awake, the help
// overlay, landmarks and the focus ring, and a plain http:// address.
import assert from 'node:assert/strict';
import {join} from 'node:path';
import {after, before, describe, test} from 'node:test';

import {launchBrowser, run, serve, siteDir, status, tempDir, testSignal, waitFor, wavFile, writeFile} from './harness.mjs';

const ffmpeg = process.env.TREVO_FFMPEG || 'ffmpeg';
let server, chromium, scratch;
const files = {};

before(async () => {
  scratch = tempDir();
  server = await serve(siteDir);
  // The fake microphone, allowed without asking; trevo.test is this
  // machine under a name that is not localhost: a plain http:// address.
  chromium = await launchBrowser({extraArgs: [
    '--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', '--host-resolver-rules=MAP trevo.test 127.0.0.1',
  ]});
  const wav = (name, seconds) => {
    const signal = testSignal(seconds);
    return writeFile(scratch.dir, name, wavFile(signal.left, signal.right));
  };
  files.short = wav('short.wav', 1.2);
  files.second = wav('second.wav', 1);
  files.long = wav('long.wav', 40);
  files.tagged = join(scratch.dir, 'tagged.wav');
  run(ffmpeg, ['-v', 'error', '-i', files.short, '-c', 'copy', '-metadata', 'title=Night Drive', '-metadata',
               'artist=The Testers', '-metadata', 'album=Tests', files.tagged]);
  files.text = writeFile(scratch.dir, 'notes.txt', 'not a sound\n');
  files.empty = writeFile(scratch.dir, 'empty.mp3', '');
  files.picture = join(scratch.dir, 'cover.png');
  run(ffmpeg, ['-v', 'error', '-f', 'lavfi', '-i', 'color=red:size=16x16', '-frames:v', '1', files.picture]);
});

after(async () => {
  if (chromium) await chromium.close();
  if (server) await server.close();
  if (scratch) scratch.remove();
});

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function openPage({width = 800, height = 450, url = server.url, before: prepare} = {}) {
  const page = await chromium.browser.newPage();
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));
  await page.setViewport({width, height});
  if (prepare) await page.evaluateOnNewDocument(prepare);
  await page.goto(url, {waitUntil: 'load'});
  return {page, errors};
}

async function play(page, ...paths) {
  await (await page.$('#file')).uploadFile(...paths);
  return waitFor(page, (s) => s.state === 'playing' && s.frame >= 2, 'the file to play');
}

const text = (page, selector) => page.$eval(selector, (e) => e.textContent);

describe('the end of a track', () => {
  test('the time stops at the length; the slider and Home play on from where they are put', async () => {
    const {page, errors} = await openPage();
    await play(page, files.short);
    await waitFor(page, (s) => s.state === 'ended', 'the end');
    await sleep(600);
    assert.equal(await text(page, '#time'), await text(page, '#length'), 'the time has not run past the end');
    await page.$eval('#seek', (slider) => {
      slider.value = '0.3';
      slider.dispatchEvent(new Event('change'));
    });
    const again = await waitFor(page, (s) => s.state === 'playing', 'playing on after a seek from the end');
    assert.ok(again.position < 1, `position ${again.position}`);
    await waitFor(page, (s) => s.state === 'ended', 'the end again');
    await page.keyboard.press('Home');
    const home = await waitFor(page, (s) => s.state === 'playing', 'Home plays from the start');
    assert.ok(home.position < 0.5, `position ${home.position}`);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('the seek slider', () => {
  test('clicked, it gives the focus back: the arrows then seek 10 s and the bar goes away', async () => {
    const {page, errors} = await openPage();
    await play(page, files.long);
    await page.mouse.move(400, 300);
    await sleep(400);
    const box = await (await page.$('#seek')).boundingBox();
    await page.mouse.click(box.x + box.width * 0.1, box.y + box.height / 2);
    assert.notEqual(await page.evaluate(() => document.activeElement.id), 'seek');
    const before = (await status(page)).position;
    await page.keyboard.press('ArrowRight');
    const after = await waitFor(page, (s) => s.position > before + 8, 'a 10 s seek');
    assert.ok(after.position < before + 12, `from ${before} to ${after.position}`);
    await sleep(3200);
    assert.ok(await page.$eval('#bar', (e) => e.classList.contains('away')), 'the bar went away');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('reached by Tab, its arrows seek 10 s too', async () => {
    const {page} = await openPage();
    await play(page, files.long);
    await page.focus('#seek');
    const before = (await status(page)).position;
    await page.keyboard.press('ArrowRight');
    const after = await waitFor(page, (s) => s.position > before + 8, 'a 10 s seek');
    assert.ok(after.position < before + 12, `from ${before} to ${after.position}`);
    await page.close();
  });
});

describe('a start that fails', () => {
  for (const c of [
    {file: 'text', message: /^notes\.txt: this is text \(text\/plain\), not audio/},
    {file: 'picture', message: /^cover\.png: this is a picture \(image\/png\), not audio/},
    {file: 'empty', message: /^empty\.mp3: the file is empty$/},
  ]) {
    test(`${c.file}: says what it is, and what played plays on`, async () => {
      const {page, errors} = await openPage();
      await play(page, files.long);
      await (await page.$('#file')).uploadFile(files[c.file]);
      await waitFor(page, (s) => c.message.test(s.message), 'the message');
      const s = await status(page);
      assert.equal(s.state, 'playing');
      assert.equal(s.name, 'long.wav');
      const frame = s.frame;
      await waitFor(page, (t) => t.frame > frame + 5, 'the track going on');
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  test('a refused microphone: one message, and what played plays on', async () => {
    const {page, errors} = await openPage({
      before: 'navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException(\'no\', \'NotAllowedError\'));',
    });
    await play(page, files.long);
    await page.keyboard.press('m');
    await waitFor(page, (s) => /did not allow the microphone/.test(s.message), 'the message');
    const s = await status(page);
    assert.equal(s.state, 'playing');
    assert.equal(s.kind, 'file');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('on a plain http:// address the microphone and a tab\'s sound say why they cannot work', async () => {
    const url = server.url.replace('127.0.0.1', 'trevo.test');
    const {page} = await openPage({url});
    assert.equal(await page.evaluate(() => window.isSecureContext), false);
    assert.ok(await page.$eval('#panel .live-tab', (e) => !e.hidden), 'the tab\'s sound button is there');
    await page.click('#panel .live-mic');
    const s = await waitFor(page, (t) => t.state === 'failed', 'the message');
    assert.match(s.message, /only to pages from a secure address: open trevo from https:\/\/ .*http:\/\/trevo\.test/);
    await page.close();
  });
});

describe('the bar', () => {
  test('its icons are drawn, not taken from a font: no emoji anywhere on the page', async () => {
    const {page} = await openPage();
    const found = await page.evaluate(() => {
      const emoji = /[\u{1F000}-\u{1FAFF}\u{2300}-\u{23FF}\u{2600}-\u{27BF}]/u;
      const bad = [];
      for (const e of document.querySelectorAll('button:not(.link), label.icon, label.button')) {
        if (emoji.test(e.textContent)) bad.push(e.outerHTML.slice(0, 80));
        if (!e.querySelector('svg') && e.textContent.trim() !== '?' && !e.closest('dialog')) bad.push('no icon: ' + e.outerHTML.slice(0, 80));
      }
      return bad;
    });
    assert.deepEqual(found, []);
    await page.close();
  });

  test('the title and artist from the tags, in the bar and for the lock screen', async () => {
    const {page} = await openPage();
    const s = await play(page, files.tagged);
    assert.equal(s.name, 'The Testers – Night Drive');
    assert.equal(await text(page, '#name'), 'The Testers – Night Drive');
    const metadata = await page.evaluate(() => {
      const m = navigator.mediaSession.metadata;
      return {title: m.title, artist: m.artist, album: m.album};
    });
    assert.deepEqual(metadata, {title: 'Night Drive', artist: 'The Testers', album: 'Tests'});
    await page.close();
  });

  test('volume and mute: the sound\'s gain follows them and they are kept for the next visit', async () => {
    const {page} = await openPage({before: () => {
      window.gains = [];
      const create = AudioContext.prototype.createGain;
      AudioContext.prototype.createGain = function() {
        const node = create.call(this);
        window.gains.push(node);
        return node;
      };
    }});
    await play(page, files.long);
    const gain = () => page.evaluate(() => window.gains.map((g) => g.gain.value));
    await page.$eval('#volume', (slider) => {
      slider.value = '0.5';
      slider.dispatchEvent(new Event('input'));
    });
    assert.deepEqual(await gain(), [0.25]);
    await page.$eval('#mute', (e) => e.click());
    assert.deepEqual(await gain(), [0]);
    assert.equal(await page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'true');
    await page.reload({waitUntil: 'load'});
    assert.equal(await page.$eval('#mute', (e) => e.getAttribute('aria-pressed')), 'true');
    assert.equal(await page.$eval('#volume', (e) => e.value), '0.5');
    await page.evaluate(() => localStorage.clear());
    await page.close();
  });

  test('several files make a queue: one after the other, and n and p step through it', async () => {
    const {page, errors} = await openPage();
    await play(page, files.short, files.second);
    assert.deepEqual((await status(page)).queue, {at: 0, length: 2});
    assert.ok(await page.$eval('#next', (e) => !e.hidden));
    const next = await waitFor(page, (s) => s.name === 'second.wav' && s.state === 'playing', 'the second file');
    assert.deepEqual(next.queue, {at: 1, length: 2});
    await waitFor(page, (s) => s.state === 'ended', 'the end of the queue');
    await page.keyboard.press('p');
    await waitFor(page, (s) => s.name === 'short.wav' && s.state === 'playing', 'back to the first');
    await page.keyboard.press('n');
    await waitFor(page, (s) => s.name === 'second.wav' && s.state === 'playing', 'on to the second');
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('live input has a stop button, which ends it and brings back the start panel', async () => {
    const {page, errors} = await openPage();
    await page.click('#panel .live-mic');
    await waitFor(page, (s) => s.state === 'playing' && s.kind === 'live', 'the microphone');
    assert.ok(await page.$eval('#stop-live', (e) => !e.hidden));
    await page.$eval('#stop-live', (e) => e.click());
    const s = await waitFor(page, (t) => t.state === 'idle', 'the stop');
    assert.equal(s.kind, '');
    assert.ok(await page.$eval('#panel', (e) => !e.hidden));
    assert.deepEqual(errors, []);
    await page.close();
  });

  test('the screen is kept awake while playing, and let go when paused', async () => {
    const {page} = await openPage({before: () => {
      window.locks = 0;
      Object.defineProperty(navigator, 'wakeLock', {value: {request: async () => {
        window.locks += 1;
        const lock = new EventTarget();
        lock.release = async () => { window.locks -= 1; lock.dispatchEvent(new Event('release')); };
        return lock;
      }}});
    }});
    await play(page, files.long);
    await page.waitForFunction(() => window.locks === 1);
    assert.equal((await status(page)).awake, true);
    await page.keyboard.press('Space');
    await page.waitForFunction(() => window.locks === 0);
    assert.equal((await status(page)).awake, false);
    await page.close();
  });
});

describe('help and structure', () => {
  test('? opens the help, which says what trevo is; Escape closes it', async () => {
    const {page} = await openPage();
    await page.keyboard.press('?');
    assert.ok(await page.$eval('#help', (e) => e.open));
    assert.match(await text(page, '#help'), /star field .* spiral ribbon/);
    await page.keyboard.press('Escape');
    assert.ok(await page.$eval('#help', (e) => !e.open));
    assert.match(await text(page, '#panel .about'), /music visualiser/);
    await page.close();
  });

  test('the gain is a control: the records follow it from the next frame, and the address keeps it', async () => {
    const {page} = await openPage();
    await play(page, files.long);
    await page.keyboard.press('?');
    await page.select('#gain', '1');
    await page.keyboard.press('Escape');
    await waitFor(page, (s) => s.gain === 1 && s.gainSetting === '1', 'gain 1');
    assert.equal(new URL(page.url()).searchParams.get('gain'), '1');
    await page.reload({waitUntil: 'load'});
    assert.equal(await page.$eval('#gain', (e) => e.value), '1');
    await page.close();
  });

  test('the trails are a control the address keeps, and a track plays under them', async () => {
    const {page} = await openPage({url: server.url + '?trails=0.8'});
    assert.equal(await page.$eval('#trails', (e) => e.value), '0.8');
    await play(page, files.long);
    await waitFor(page, (s) => s.trails === 0.8 && s.frame > 3, 'trails 0.8 while playing');
    await page.keyboard.press('?');
    await page.select('#trails', '0');
    await page.keyboard.press('Escape');
    await waitFor(page, (s) => s.trails === 0, 'no trails');
    assert.equal(new URL(page.url()).searchParams.get('trails'), null);
    await page.select('#trails', '0.9');
    assert.equal(new URL(page.url()).searchParams.get('trails'), '0.9');
    await page.close();
  });

  test('everything is inside a landmark, no label carries aria-label, and the focus ring is 3 px', async () => {
    const {page} = await openPage();
    const outside = await page.evaluate(() => [...document.body.children]
      .filter((e) => !['MAIN', 'FOOTER', 'SCRIPT', 'NOSCRIPT'].includes(e.tagName)).map((e) => e.tagName));
    assert.deepEqual(outside, []);
    assert.equal(await page.$$eval('label[aria-label]', (l) => l.length), 0);
    await page.keyboard.press('Tab');
    const ring = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return {width: style.outlineWidth, style: style.outlineStyle};
    });
    assert.deepEqual(ring, {width: '3px', style: 'solid'});
    await page.close();
  });

  test('on a 390 px phone the bar is two rows', async () => {
    const {page} = await openPage({width: 390, height: 844});
    await play(page, files.long);
    await page.$eval('#bar', (e) => e.classList.remove('away'));
    const rows = await page.evaluate(() => {
      const tops = new Set();
      for (const e of document.querySelectorAll('#bar > *')) {
        const box = e.getBoundingClientRect();
        if (box.width > 0) tops.add(Math.round(box.top + box.height / 2));
      }
      return tops.size;
    });
    assert.ok(rows <= 2, `${rows} rows`);
    await page.close();
  });
});
