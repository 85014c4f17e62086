// The page draws through the native hosts' Visualiser in wasm: with trails
// (each frame over the last one, faded), frame n is trevo snapshot's frame n
// with the same trails, pixel for pixel, as the canvas gets it.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {join} from 'node:path';
import {test} from 'node:test';

import {pngPixels, run, tempDir, testSignal, wavFile, writeFile} from './harness.mjs';

const require = createRequire(import.meta.url);
const createTrevo = require(process.env.TREVO_WEB_SCRIPT);
const nativeTrevo = process.env.TREVO_NATIVE_TREVO;

test('with trails, the frames the page draws are trevo snapshot\'s', async () => {
  const trevo = await createTrevo();
  const width = 64, height = 48, frames = 20;
  const {left, right} = testSignal(1);
  trevo._trevoSetFrameRate(30, 1);
  trevo._trevoSetGain(3, 1.5);  // fixed, as --gain 1.5
  trevo._trevoSetTrails(0.8);
  trevo._trevoPlayerInit();
  const recordSamples = trevo._trevoRecordSamples();
  const windowLeft = trevo._trevoWindowLeft() >> 2;
  const windowRight = trevo._trevoWindowRight() >> 2;
  const scratch = tempDir();
  try {
    const wav = writeFile(scratch.dir, 'in.wav', wavFile(left, right));
    for (let frame = 0; frame < frames; ++frame) {
      const start = trevo._trevoFrameStartSample(frame);
      const count = Math.min(recordSamples, left.length - start);
      trevo.HEAPF32.set(left.subarray(start, start + count), windowLeft);
      trevo.HEAPF32.set(right.subarray(start, start + count), windowRight);
      assert.equal(trevo._trevoRenderFrame(width, height, count), 1, `frame ${frame} drawn`);
      const at = trevo._trevoFrameRgba();
      if (frame % 6 !== 5) continue;
      const drawn = Buffer.from(trevo.HEAPU8.slice(at, at + width * height * 4));
      const png = join(scratch.dir, `frame${frame}.png`);
      run(nativeTrevo, ['snapshot', wav, '--at', String((frame + 0.5) / 30), '--size', `${width}x${height}`,
                        '--fps', '30', '--gain', '1.5', '--trails', '0.8', '-o', png, '--quiet', '-y']);
      assert.ok(drawn.equals(pngPixels(png)), `frame ${frame} differs from trevo snapshot --trails 0.8`);
    }
  } finally {
    scratch.remove();
  }
});
