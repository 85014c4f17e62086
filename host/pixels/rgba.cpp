// The canvas conversion: the plain rule, and the wasm SIMD one beside it.
#include "host/pixels/rgba.h"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>

#include "host/pixels/simd_kernels.h"
#endif

namespace trevo {

// Each word is converted before it is cleared, so 0x00112233 gives 0xFF332211 and then becomes 0.
// With clear set, rgba must not be the same buffer as words, or the clearing would wipe the
// result.
void toRgbaReference(std::uint32_t* words, std::uint32_t* rgba, std::size_t count, bool clear) noexcept
{
  for (std::size_t i = 0; i < count; ++i) {
    rgba[i] = rgbaWord(words[i]);
    if (clear) words[i] = 0;
  }
}

#if defined(__wasm_simd128__)
void toRgbaWasm128(std::uint32_t* words, std::uint32_t* rgba, std::size_t count, bool clear) noexcept
{
  std::size_t i = 0;
  const v128_t opaque = wasm_i32x4_splat(static_cast<std::int32_t>(0xFF000000u));
  const v128_t black = wasm_i32x4_splat(0);
  for (; i + 4 <= count; i += 4) {
    const v128_t in = wasm_v128_load(words + i);
    // Within each word bytes 0 and 2 change places, which swaps blue and red; byte 3 stays put and
    // is then forced to 255 by the OR, whatever it held.
    const v128_t swapped = wasm_i8x16_shuffle(in, in, 2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    wasm_v128_store(rgba + i, wasm_v128_or(swapped, opaque));
    if (clear) wasm_v128_store(words + i, black);
  }
  // The last 0 to 3 words go through the plain rule, with the same clear flag.
  toRgbaReference(words + i, rgba + i, count - i, clear);
}
#endif

void toRgba(std::uint32_t* words, std::uint32_t* rgba, std::size_t count, bool clear,
            const PixelKernels& kernels) noexcept
{
  kernels.toRgba(words, rgba, count, clear);
}

}  // namespace trevo
