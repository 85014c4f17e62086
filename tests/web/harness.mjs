// What the browser tests share: the built page served from 127.0.0.1 on a
// free port, headless Chromium in a private temporary profile, generated
// audio files, and the native trevo for comparison. Everything started here
// is stopped by close().
import {spawnSync} from 'node:child_process';
import {closeSync, mkdtempSync, openSync, readFileSync, rmSync, statSync, writeFileSync, writeSync} from 'node:fs';
import {createServer} from 'node:http';
import {tmpdir} from 'node:os';
import {extname, join, normalize, sep} from 'node:path';

import puppeteer from 'puppeteer-core';

export const siteDir = required('TREVO_WEB_SITE', 'the built page (build/web/site)');

function required(name, what) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: it names ${what}`);
  return value;
}

const kTypes = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.png': 'image/png',
  '.webmanifest': 'application/manifest+json',
};

// A plain static server, as any web server would serve the folder.
export async function serve(root) {
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = normalize(join(root, path.endsWith('/') ? path + 'index.html' : path));
    let body = null;
    if (file.startsWith(root + sep)) {
      try {
        if (statSync(file).isFile()) body = readFileSync(file);
      } catch {
        body = null;
      }
    }
    if (body === null) {
      response.writeHead(404, {'Content-Type': 'text/plain'});
      response.end('not found');
      return;
    }
    response.writeHead(200, {'Content-Type': kTypes[extname(file)] || 'application/octet-stream'});
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    close: () => new Promise((r) => {
      server.close(r);
      server.closeAllConnections();
    }),
  };
}

// Headless Chromium as on a CI machine with no display and no sound card:
// a fresh profile, nothing fetched from the network, sound allowed without
// a gesture and muted; extraArgs for what a test needs besides (Chromium's
// fake microphone). A reachable PulseAudio server stalls the audio
// clock, so the browser does not get XDG_RUNTIME_DIR.
export async function launchBrowser({extraArgs = []} = {}) {
  const profile = mkdtempSync(join(tmpdir(), 'trevo-chromium-'));
  const env = {...process.env};
  delete env.XDG_RUNTIME_DIR;
  const args = [
    '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--disable-quic', '--autoplay-policy=no-user-gesture-required', '--mute-audio',
    '--force-color-profile=srgb', '--disable-renderer-backgrounding', '--disable-background-timer-throttling',
  ];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  args.push(...extraArgs);
  let browser;
  try {
    browser = await puppeteer.launch({
      executablePath: process.env.TREVO_CHROMIUM || '/usr/bin/chromium',
      headless: true,
      userDataDir: profile,
      env,
      args,
    });
  } catch (error) {
    rmSync(profile, {recursive: true, force: true});
    throw error;
  }
  const pid = browser.process().pid;
  return {
    browser,
    async close() {
      try {
        await Promise.race([browser.close(), new Promise((r) => setTimeout(r, 5000))]);
      } finally {
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
        rmSync(profile, {recursive: true, force: true});
      }
    },
  };
}

// A 32-bit float stereo WAV at 44.1 kHz. Both decoders pass its floats on
// unchanged, so the page and the native host see the same samples (16-bit
// PCM would not do: Chromium scales positive samples by 1/32767 and negative
// ones by 1/32768, FFmpeg both by 1/32768).
export function wavFile(left, right) {
  const frames = left.length;
  const data = Buffer.alloc(frames * 8);
  for (let i = 0; i < frames; ++i) {
    data.writeFloatLE(left[i], i * 8);
    data.writeFloatLE(right[i], i * 8 + 4);
  }
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(3, 20);  // IEEE float
  header.writeUInt16LE(2, 22);
  header.writeUInt32LE(44100, 24);
  header.writeUInt32LE(44100 * 8, 28);
  header.writeUInt16LE(8, 32);
  header.writeUInt16LE(32, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// Music-like test audio: a kick every half second, a gliding tone, seeded
// noise bursts, different on the two sides; loud enough to move the ribbon.
export function testSignal(seconds) {
  const n = Math.round(seconds * 44100);
  const left = new Float32Array(n);
  const right = new Float32Array(n);
  let state = 0x12345678;
  const noise = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 2147483648 - 1;
  };
  let phase = 0;
  for (let i = 0; i < n; ++i) {
    const t = i / 44100;
    const beat = t % 0.5;
    const kick = Math.exp(-beat * 18) * Math.sin(2 * Math.PI * (50 + 90 * Math.exp(-beat * 30)) * beat);
    phase += 2 * Math.PI * (220 + 660 * (t / seconds)) / 44100;
    const burst = (t % 0.75) < 0.12 ? noise() * 0.35 : 0;
    left[i] = 0.55 * kick + 0.3 * Math.sin(phase) + burst;
    right[i] = 0.55 * kick + 0.3 * Math.sin(phase * 1.5) - burst;
  }
  return {left, right};
}

// An 8-bit mono WAV at 8 kHz of `seconds`: a 400 Hz tone for the first
// half second of every two, silence between. Three hours are 86 MB,
// written in a moment.
export function longWav(path, seconds) {
  const rate = 8000;
  const bytes = rate * seconds;
  const header = Buffer.alloc(44);
  header.write('RIFF', 0, 'ascii');
  header.writeUInt32LE(36 + bytes, 4);
  header.write('WAVEfmt ', 8, 'ascii');
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate, 28);
  header.writeUInt16LE(1, 32);
  header.writeUInt16LE(8, 34);
  header.write('data', 36, 'ascii');
  header.writeUInt32LE(bytes, 40);
  const twoSeconds = Buffer.alloc(2 * rate, 128);
  for (let i = 0; i < rate / 2; ++i) twoSeconds[i] = 128 + Math.round(100 * Math.sin(2 * Math.PI * 400 * i / rate));
  const minute = Buffer.concat(Array.from({length: 30}, () => twoSeconds));
  const fd = openSync(path, 'w');
  writeSync(fd, header);
  for (let written = 0; written < seconds; written += 60) writeSync(fd, minute, 0, Math.min(60, seconds - written) * rate);
  closeSync(fd);
  return path;
}

export function tempDir() {
  const dir = mkdtempSync(join(tmpdir(), 'trevo-web-test-'));
  return {dir, remove: () => rmSync(dir, {recursive: true, force: true})};
}

export function writeFile(dir, name, bytes) {
  const path = join(dir, name);
  writeFileSync(path, bytes);
  return path;
}

// Runs a program to its end; a failure names it with its error output.
export function run(program, args) {
  const result = spawnSync(program, args, {encoding: 'buffer', maxBuffer: 1 << 28});
  if (result.error) throw new Error(`${program}: ${result.error.message}`);
  if (result.status !== 0) {
    throw new Error(`${program} ${args.join(' ')} exited ${result.status}: ${result.stderr.toString()}`);
  }
  return result.stdout;
}

// The RGBA bytes of a PNG, by FFmpeg.
export function pngPixels(path) {
  return run(process.env.TREVO_FFMPEG || 'ffmpeg',
             ['-v', 'error', '-i', path, '-f', 'rawvideo', '-pix_fmt', 'rgba', '-']);
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's own status (window.trevoPage.status()).
export const status = (page) => page.evaluate(() => window.trevoPage.status());

// Polls the page's status until predicate holds; what names it in the error.
export async function waitFor(page, predicate, what, timeoutMs = 10000) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const s = await status(page);
    if (predicate(s)) return s;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}; status ${JSON.stringify(s)}`);
    await pause(50);
  }
}

// The planes of each frame of a YUV4MPEG2 file of frames `frameBytes` long.
export function y4mFrames(bytes, frameBytes) {
  const frames = [];
  let at = bytes.indexOf(0x0a) + 1;
  while (at < bytes.length) {
    const end = bytes.indexOf(0x0a, at);
    frames.push(bytes.subarray(end + 1, end + 1 + frameBytes));
    at = end + 1 + frameBytes;
  }
  return frames;
}

// The squared error of Y over the `pixels` pixels lit in the reference
// (above black's 16), their count, and its PSNR.
export function litPsnr(reference, frame, pixels) {
  let sum = 0;
  let count = 0;
  for (let i = 0; i < pixels; ++i) {
    if (reference[i] <= 17) continue;
    const d = reference[i] - frame[i];
    sum += d * d;
    count += 1;
  }
  return {db: count ? 10 * Math.log10(255 * 255 / Math.max(sum / count, 1e-9)) : Infinity, count, sum};
}
