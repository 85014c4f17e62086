// Light over the scene: the plain rule, and SSE2 four pixels at a time.
#include "host/pixels/light_over.h"

#include <cstring>

#if TREVO_PIXELS_X86
#include <emmintrin.h>

#include "host/pixels/simd_kernels.h"
#endif

namespace trevo {

void lightOverRowsReference(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to,
                            std::size_t toPitch)
{
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = from + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint8_t* out = to + static_cast<std::size_t>(y) * toPitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = lightOverPixel(row[x]);
      std::memcpy(out + 4 * static_cast<std::size_t>(x), &p, sizeof p);
    }
  }
}

#if TREVO_PIXELS_X86
void lightOverRowsSse2(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to,
                       std::size_t toPitch)
{
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  const __m128i lowByte = _mm_set1_epi32(0xFF);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = from + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint8_t* out = to + static_cast<std::size_t>(y) * toPitch;
    int x = 0;
    for (; x + 4 <= width; x += 4) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      // Green and then red shifted onto blue: each word's low byte is the
      // largest of the three (what lies above it is not looked at).
      const __m128i most = _mm_max_epu8(_mm_max_epu8(p, _mm_srli_epi32(p, 8)), _mm_srli_epi32(p, 16));
      const __m128i alpha = _mm_slli_epi32(_mm_and_si128(most, lowByte), 24);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * static_cast<std::size_t>(x)),
                       _mm_or_si128(_mm_and_si128(p, colour), alpha));
    }
    lightOverRowsReference(row + x, width - x, 1, pitch, out + 4 * static_cast<std::size_t>(x), toPitch);
  }
}
#endif

void lightOverRows(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to, std::size_t toPitch,
                   const PixelKernels& kernels)
{
  kernels.lightOver(from, width, height, pitch, to, toPitch);
}

}  // namespace trevo
