// The page's frame in headless Chromium, step by step: the demo plays for a
// few seconds at each window size, and the page's own timings of every
// shown frame are summed up as median and p95 in milliseconds: the clear,
// the record and the module (timed inside wasm), the conversion to canvas
// bytes (wasm SIMD), putImageData, and the whole pass. Also how many passes
// took longer than a 60 Hz display frame, and how many frames were computed
// but never shown (catch-up frames behind a slow pass). Then the module
// alone in node, one render call on loud records, for the wasm-to-native
// ratio beside bench/module/bench_render.
//
//   TREVO_WEB_SITE=build/web/site node bench/web/page_frame_bench.mjs [SECONDS]
//
// puppeteer-core comes from tests/web (scripts/install-deps installs it).
import {createRequire} from 'node:module';
import {join} from 'node:path';

import {launchBrowser, serve, siteDir} from '../../tests/web/harness.mjs';

const seconds = Number(process.argv[2]) || 8;
const kSizes = [
  {name: '1280x720', width: 1280, height: 720, scale: 1},
  {name: '1920x1080', width: 1920, height: 1080, scale: 1},
  {name: '1920x1080 at 2x (3840x2160)', width: 1920, height: 1080, scale: 2},
];
const kSteps = ['clear', 'record', 'module', 'convert', 'put', 'whole'];

function quantile(values, q) {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

const fixed = (x) => (Number.isFinite(x) ? x.toFixed(2) : '-');

async function pageFrames(browser, url, size) {
  const page = await browser.newPage();
  await page.setViewport({width: size.width, height: size.height, deviceScaleFactor: size.scale});
  await page.goto(url, {waitUntil: 'load'});
  await page.click('#demo');
  await page.waitForFunction(() => window.trevoPage.status().frame >= 30, {polling: 50, timeout: 20000});
  await page.evaluate(() => window.trevoPage.timings());  // the start-up frames are not counted
  await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
  const timings = await page.evaluate(() => window.trevoPage.timings());
  const status = await page.evaluate(() => window.trevoPage.status());
  await page.close();
  return {timings, status};
}

function report(size, {timings, status}) {
  const column = {
    clear: timings.map((t) => t.clear), record: timings.map((t) => t.record), module: timings.map((t) => t.module),
    convert: timings.map((t) => t.rgba), put: timings.map((t) => t.put), whole: timings.map((t) => t.whole),
  };
  const computed = timings.reduce((sum, t) => sum + t.frames, 0);
  const slow = timings.filter((t) => t.whole > 1000 / 60).length;
  const canvas = timings.length ? `${timings[0].width}x${timings[0].height}` : '?';
  console.log(`\n${size.name}, canvas ${canvas}: ${timings.length} frames shown, ${computed} computed, ` +
              `${computed - timings.length} computed and not shown, ${slow} passes over 16.7 ms, ` +
              `${status.dropped} skipped by the schedule`);
  console.log('step        median     p95   (ms)');
  for (const step of kSteps) {
    console.log(`${step.padEnd(10)} ${fixed(quantile(column[step], 0.5)).padStart(7)} ${fixed(quantile(column[step], 0.95)).padStart(7)}`);
  }
}

// The module alone in wasm under node: one render call at 1920 x 1080 over a
// black buffer, on a loud record (full-scale samples and bands), as
// bench/module/bench_render's loud case.
async function moduleAlone() {
  const require = createRequire(import.meta.url);
  const createTrevo = require(join(siteDir, 'trevo.js'));
  const trevo = await createTrevo();
  const width = 1920, height = 1080;
  const pixels = trevo._malloc(width * height * 4);
  const record = trevo._malloc(1540);
  trevo._trevoModuleInit();
  const bytes = trevo.HEAP8.subarray(record, record + 1540);
  bytes.fill(0);
  for (let i = 0; i < 1024; ++i) bytes[4 + i] = i % 2 ? 127 : -127;
  bytes.subarray(4 + 1024).fill(127);
  const times = [];
  for (let i = 0; i < 300; ++i) {
    trevo.HEAPU8.fill(0, pixels, pixels + width * height * 4);
    const started = performance.now();
    trevo._trevoModuleRender(pixels, width, height, width, record);
    times.push(performance.now() - started);
  }
  const steady = times.slice(60);
  console.log(`\nthe module alone in node at 1920x1080, loud records: median ${fixed(quantile(steady, 0.5))} ms, ` +
              `p95 ${fixed(quantile(steady, 0.95))} ms a render call`);
}

const server = await serve(siteDir);
const chromium = await launchBrowser();
try {
  console.log(`the demo in headless Chromium (${seconds} s a size; software canvas, no GPU)`);
  for (const size of kSizes) report(size, await pageFrames(chromium.browser, server.url, size));
} finally {
  await chromium.close();
  await server.close();
}
await moduleAlone();
