// The page's conversion of the module's words to canvas bytes, which also
// clears the words for the next frame (or keeps them, for the trails), in
// wasm SIMD against the plain rule beside it: random words, and counts that
// leave every remainder after the four-word steps.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {test} from 'node:test';

const require = createRequire(import.meta.url);
const createTrevo = require(process.env.TREVO_WEB_SCRIPT);

for (const keep of [0, 1]) test(`the SIMD conversion gives the plain rule's bytes and ${keep ? 'keeps the words' : 'leaves the words black'}`, async () => {
  const trevo = await createTrevo();
  let state = 0x9e3779b9;
  const random = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return state >>> 0;
  };
  const words = (at, count) => new Uint32Array(trevo.HEAPU8.buffer, at, count);
  for (const count of [0, 1, 3, 4, 5, 7, 64, 1023, 4096 + 3]) {
    const blocks = Array.from({length: 4}, () => trevo._malloc(count * 4 + 16));
    // The words one past a 16-byte boundary: unaligned loads and stores.
    const [fastIn, plainIn, fastOut, plainOut] = blocks.map((at) => at + 4);
    const input = Array.from({length: count}, random);
    words(fastIn, count).set(input);
    words(plainIn, count).set(input);
    trevo._trevoRgba(fastIn, fastOut, count, keep);
    trevo._trevoRgbaReference(plainIn, plainOut, count, keep);
    assert.deepEqual(words(fastOut, count), words(plainOut, count), `${count} words`);
    const after = (w, i) => w === (keep ? input[i] : 0);
    assert.ok(words(fastIn, count).every(after), keep ? 'the words are kept' : 'the words are black after');
    assert.ok(words(plainIn, count).every(after));
    input.slice(0, 4).forEach((w, i) => {
      assert.equal(words(plainOut, count)[i], (0xff000000 | (w & 0xff) << 16 | (w & 0xff00) | (w >>> 16 & 0xff)) >>> 0);
    });
    blocks.forEach((at) => trevo._free(at));
  }
});
