// Saturating adds of a frame, plain and in SSE2 lanes.
#include "host/pixels/light_add.h"

#if TREVO_PIXELS_X86
#include <emmintrin.h>

#include "host/pixels/simd_kernels.h"
#endif

#include "host/media/saturating_add.h"

namespace trevo {

void addLightReference(const std::uint32_t* picture, const std::uint32_t* light, std::uint32_t* out, std::size_t count)
{
  for (std::size_t i = 0; i < count; ++i) out[i] = saturatingAdd(picture[i], light[i]);
}

#if TREVO_PIXELS_X86
void addLightSse2(const std::uint32_t* picture, const std::uint32_t* light, std::uint32_t* out, std::size_t count)
{
  std::size_t i = 0;
  // A byte-wise saturating add is the module's rule on each channel; the
  // mask clears bits 24-31 as saturatingAdd does.
  const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
  for (; i + 4 <= count; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(picture + i));
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(light + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_and_si128(_mm_adds_epu8(p, l), colour));
  }
  addLightReference(picture + i, light + i, out + i, count - i);
}
#endif

void addLight(const std::uint32_t* picture, const std::uint32_t* light, std::uint32_t* out, std::size_t count,
              const PixelKernels& kernels)
{
  kernels.addLight(picture, light, out, count);
}

}  // namespace trevo
