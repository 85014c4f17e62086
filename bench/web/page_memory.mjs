// The page's memory for long files in headless Chromium: each file plays
// for a few seconds, is sought to near its end, plays on, pauses; then the
// peak resident memory (VmHWM) of the renderer and of the browser's other
// processes, and the wasm memory the page reports. With no FILE, generated
// 1-hour and 3-hour WAVs (8 kHz, 8-bit mono: a tone and silence).
//
//   TREVO_WEB_SITE=build/web/site node bench/web/page_memory.mjs [FILE...]
import {readdirSync, readFileSync, statSync} from 'node:fs';
import {basename, join} from 'node:path';

import {launchBrowser, longWav, serve, siteDir, tempDir} from '../../tests/web/harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Peak resident kB of the browser's processes (the browser and all it
// started), the renderers apart.
function peaks(browserPid) {
  const processes = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      processes.push({
        pid: Number(entry),
        parent: Number(status.match(/^PPid:\s+(\d+)/m)[1]),
        hwm: Number((status.match(/^VmHWM:\s+(\d+)/m) || [0, 0])[1]),
        renderer: readFileSync(`/proc/${entry}/cmdline`, 'utf8').includes('--type=renderer'),
      });
    } catch {
      // gone meanwhile
    }
  }
  const ours = new Set([browserPid]);
  for (let grown = true; grown;) {
    grown = false;
    for (const p of processes) {
      if (!ours.has(p.pid) && ours.has(p.parent)) {
        ours.add(p.pid);
        grown = true;
      }
    }
  }
  const result = {renderer: 0, others: 0};
  for (const p of processes.filter((q) => ours.has(q.pid))) {
    if (p.renderer) result.renderer = Math.max(result.renderer, p.hwm);
    else result.others += p.hwm;
  }
  return result;
}

const scratch = tempDir();
const files = process.argv.slice(2);
if (files.length === 0) files.push(longWav(join(scratch.dir, 'one-hour.wav'), 3600),
                                   longWav(join(scratch.dir, 'three-hours.wav'), 3 * 3600));
const server = await serve(siteDir);
try {
  for (const file of files) {
    // A browser per file, so that each peak is that file's.
    const chromium = await launchBrowser();
    try {
      const page = await chromium.browser.newPage();
      await page.setViewport({width: 1280, height: 720});
      await page.goto(server.url, {waitUntil: 'load'});
      await (await page.$('#file')).uploadFile(file);
      await page.waitForFunction(() => window.trevoPage.status().frame >= 30, {polling: 50, timeout: 60000});
      await sleep(3000);
      await page.$eval('#seek', (slider) => {
        slider.value = String(Number(slider.max) - 30);
        slider.dispatchEvent(new Event('change'));
      });
      await sleep(3000);
      await page.keyboard.press('Space');
      await sleep(500);
      const status = await page.evaluate(() => window.trevoPage.status());
      const peak = peaks(chromium.browser.process().pid);
      const mb = (kb) => (kb / 1024).toFixed(0);
      console.log(`${basename(file)} (${(statSync(file).size / 1e6).toFixed(0)} MB, ${(status.duration / 3600).toFixed(2)} h, ` +
                  `${status.kind}): renderer peak ${mb(peak.renderer)} MiB, the browser's other processes ` +
                  `${mb(peak.others)} MiB together, wasm memory ${(status.wasmBytes / 2 ** 20).toFixed(0)} MiB, ` +
                  `frame ${status.frame} of ${status.frames}`);
    } finally {
      await chromium.close();
    }
  }
} finally {
  await server.close();
  scratch.remove();
}
