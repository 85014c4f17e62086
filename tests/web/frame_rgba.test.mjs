// The page's conversion of the module's words to canvas bytes, in wasm
// SIMD, against the plain rule beside it: random words, and counts that
// leave every remainder after the four-word steps.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {test} from 'node:test';

const require = createRequire(import.meta.url);
const createTrevo = require(process.env.TREVO_WEB_SCRIPT);

test('the SIMD conversion gives the plain rule\'s bytes', async () => {
  const trevo = await createTrevo();
  let state = 0x9e3779b9;
  const random = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return state >>> 0;
  };
  for (const count of [0, 1, 3, 4, 5, 7, 64, 1023, 4096 + 3]) {
    const bytes = count * 4;
    const words = trevo._malloc(bytes + 16);
    const fast = trevo._malloc(bytes + 16);
    const plain = trevo._malloc(bytes + 16);
    // Unaligned too: the words one past a 16-byte boundary.
    const input = words + 4;
    const view = () => new Uint32Array(trevo.HEAPU8.buffer, input, count);
    const values = view();
    for (let i = 0; i < count; ++i) values[i] = random();
    trevo._trevoRgba(input, fast, count);
    trevo._trevoRgbaReference(input, plain, count);
    const got = new Uint32Array(trevo.HEAPU8.buffer, fast, count);
    const want = new Uint32Array(trevo.HEAPU8.buffer, plain, count);
    assert.deepEqual(got, want, `${count} words`);
    for (let i = 0; i < Math.min(count, 4); ++i) {
      const w = view()[i];
      assert.equal(want[i], (0xff000000 | (w & 0xff) << 16 | (w & 0xff00) | (w >>> 16 & 0xff)) >>> 0);
    }
    [words, fast, plain].forEach((at) => trevo._free(at));
  }
});
