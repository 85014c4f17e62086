// Takes the README's picture of the page: the demo playing in headless
// Chromium at 960 x 540, 8 s in, paused there, with the control bar.
//
//   TREVO_WEB_SITE=build/web/site node tests/web/screenshot.mjs docs/web-page.png
import {launchBrowser, serve, siteDir} from './harness.mjs';

const output = process.argv[2];
if (!output) throw new Error('usage: screenshot.mjs OUTPUT.png');
const server = await serve(siteDir);
const chromium = await launchBrowser();
try {
  const page = await chromium.browser.newPage();
  await page.setViewport({width: 960, height: 540, deviceScaleFactor: 1});
  await page.goto(server.url, {waitUntil: 'load'});
  await page.mouse.click(480, 100);
  await page.waitForFunction(() => window.trevoPage.status().frame >= 240, {polling: 20, timeout: 20000});
  await page.keyboard.press('Space');
  await page.waitForFunction(() => window.trevoPage.status().state === 'paused');
  await page.evaluate(() => { document.getElementById('message').hidden = true; });
  await page.mouse.move(480, 300);
  await new Promise((resolve) => setTimeout(resolve, 500));
  await page.screenshot({path: output});
} finally {
  await chromium.close();
  await server.close();
}
