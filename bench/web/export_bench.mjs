// The page's video export against native `trevo render`, side by side on
// this machine: a generated song (float WAV, the tests' signal) of each
// length to 1280 x 720 MP4, the page through its dialog (H.264 + AAC, its
// workers) and trevo with its defaults (x264 medium, crf 20, AAC), in turn,
// ROUNDS times (2 by default). For each: seconds and times real time, the
// renderer's peak resident memory (VmHWM: the page, its workers and the AAC
// encoder's worker live in it), and the lit pixels' PSNR of the page's first
// 6 s against trevo's frames before encoding (and trevo's own file's).
//
//   TREVO_WEB_SITE=build/web/site TREVO_NATIVE_TREVO=build/release/bin/trevo \
//     [MP3=1] node bench/web/export_bench.mjs [SECONDS...]      # default: 300 and 150; MP3: the song as MP3
import {spawnSync} from 'node:child_process';
import {mkdirSync, readdirSync, readFileSync, rmSync} from 'node:fs';
import {join} from 'node:path';

import {
  launchBrowser, litPsnr, run, serve, siteDir, tempDir, testSignal, wavFile, writeFile, y4mFrames,
} from '../../tests/web/harness.mjs';

const nativeTrevo = process.env.TREVO_NATIVE_TREVO || 'build/release/bin/trevo';
const ffmpeg = process.env.TREVO_FFMPEG || 'ffmpeg';
const rounds = Number(process.env.ROUNDS || 2);
const lengths = process.argv.slice(2).map(Number);
if (lengths.length === 0) lengths.push(300, 150);
const kWidth = 1280;
const kHeight = 720;
const kFrameBytes = kWidth * kHeight * 3 / 2;
const kCompareSeconds = 6;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function rendererPeakKb(browserPid) {
  const parents = new Map();
  const renderers = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      parents.set(Number(entry), Number(status.match(/^PPid:\s+(\d+)/m)[1]));
      if (readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=renderer')) {
        renderers.push({pid: Number(entry), hwm: Number((status.match(/^VmHWM:\s+(\d+)/m) || [0, 0])[1])});
      }
    } catch {
      // gone meanwhile
    }
  }
  const ours = (pid) => {
    for (let p = pid; p > 1; p = parents.get(p)) if (p === browserPid) return true;
    return false;
  };
  return Math.max(0, ...renderers.filter((r) => ours(r.pid)).map((r) => r.hwm));
}

async function pageExport(server, song, downloads) {
  const chromium = await launchBrowser();
  try {
    const page = await chromium.browser.newPage();
    const cdp = await page.createCDPSession();
    await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: downloads});
    await page.setViewport({width: 1280, height: 720});
    await page.goto(server.url, {waitUntil: 'load'});
    await (await page.$('#file')).uploadFile(song);
    await page.waitForFunction(() => window.trevoPage.status().frame >= 5, {polling: 50, timeout: 120000});
    await page.evaluate(() => document.getElementById('make-video').click());
    await page.waitForFunction(() => document.getElementById('export-track').textContent !== '');
    await page.select('#export-format', 'mp4');
    await page.$eval('#export-text', (input) => { input.value = ''; });
    const before = rendererPeakKb(chromium.browser.process().pid);
    const started = Date.now();
    await page.click('#export-start');
    await page.waitForFunction(() => window.trevoPage.exporter.lastResult !== null, {polling: 200, timeout: 0});
    const seconds = (Date.now() - started) / 1000;
    const result = await page.evaluate(() => window.trevoPage.exporter.lastResult);
    if (!result.ok) throw new Error('the export failed: ' + result.message);
    const peak = rendererPeakKb(chromium.browser.process().pid);
    for (;;) {
      const names = readdirSync(downloads);
      if (names.length && !names.some((n) => n.endsWith('.crdownload'))) return {seconds, before, peak, file: join(downloads, names[0])};
      await sleep(100);
    }
  } finally {
    await chromium.close();
  }
}

function nativeRender(song, out) {
  const started = Date.now();
  const r = spawnSync(nativeTrevo, ['render', song, '-o', out, '-y', '--quiet']);
  if (r.status !== 0) throw new Error('trevo render failed: ' + r.stderr);
  return (Date.now() - started) / 1000;
}

function firstFrames(path, seconds) {
  const raw = run(ffmpeg, ['-v', 'error', '-i', path, '-t', String(seconds), '-fps_mode', 'passthrough', '-f',
                           'rawvideo', '-pix_fmt', 'yuv420p', '-']);
  const frames = [];
  for (let at = 0; at + kFrameBytes <= raw.length; at += kFrameBytes) frames.push(raw.subarray(at, at + kFrameBytes));
  return frames;
}

function lit(reference, frames) {
  let error = 0;
  let count = 0;
  frames.forEach((frame, i) => {
    const r = litPsnr(reference[i], frame, kWidth * kHeight);
    error += r.sum;
    count += r.count;
  });
  return 10 * Math.log10(255 * 255 * count / error);
}

const scratch = tempDir();
const server = await serve(siteDir);
try {
  for (const seconds of lengths) {
    const signal = testSignal(seconds);
    let song = writeFile(scratch.dir, `song-${seconds}.wav`, wavFile(signal.left, signal.right));
    if (process.env.MP3) {
      // As songs come: a 192 kb/s MP3 (both sides decode it, each with its own decoder).
      const mp3 = join(scratch.dir, `song-${seconds}.mp3`);
      run(ffmpeg, ['-v', 'error', '-i', song, '-b:a', '192k', mp3]);
      rmSync(song);
      song = mp3;
    }
    const y4m = join(scratch.dir, 'reference.y4m');
    run(nativeTrevo, ['render', song, '--duration', String(kCompareSeconds), '-o', y4m, '-y', '--quiet']);
    const reference = y4mFrames(readFileSync(y4m), kFrameBytes);
    rmSync(y4m);
    for (let round = 1; round <= rounds; ++round) {
      const downloads = join(scratch.dir, `downloads-${seconds}-${round}`);
      mkdirSync(downloads);
      const web = await pageExport(server, song, downloads);
      const webPsnr = lit(reference, firstFrames(web.file, kCompareSeconds));
      rmSync(downloads, {recursive: true});
      const nativeFile = join(scratch.dir, 'native.mp4');
      const native = nativeRender(song, nativeFile);
      const nativePsnr = lit(reference, firstFrames(nativeFile, kCompareSeconds));
      rmSync(nativeFile);
      console.log(`${seconds} s song, round ${round}: page ${web.seconds.toFixed(1)} s (${(seconds / web.seconds).toFixed(1)}x ` +
                  `real time), renderer peak ${(web.peak / 1024).toFixed(0)} MiB (` +
                  `${(web.before / 1024).toFixed(0)} MiB playing it before), lit pixels ${webPsnr.toFixed(1)} dB; ` +
                  `trevo render ${native.toFixed(1)} s (${(seconds / native).toFixed(1)}x), ${nativePsnr.toFixed(1)} dB; ` +
                  `page / native speed ${(native / web.seconds).toFixed(2)}`);
    }
  }
} finally {
  await server.close();
  scratch.remove();
}
