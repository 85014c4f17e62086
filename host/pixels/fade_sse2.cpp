// The fade in SSE2: each channel byte widened to a 16-bit lane and
// multiplied by the factor with the unsigned high multiply, which is
// exactly (c * factor) >> 16 for a factor below 65536.
#include <emmintrin.h>

#include "host/pixels/fade_rows.h"

namespace trevo::fade {

int rowSse2(std::uint32_t* row, int width, std::uint32_t factor)
{
  // Bits 24-31 are multiplied by 0.
  const auto f16 = static_cast<short>(factor);
  const __m128i f = _mm_setr_epi16(f16, f16, f16, 0, f16, f16, f16, 0);
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    auto* at = reinterpret_cast<__m128i*>(row + x);
    const __m128i a = _mm_loadu_si128(at);
    const __m128i b = _mm_loadu_si128(at + 1);
    const __m128i a0 = _mm_mulhi_epu16(_mm_unpacklo_epi8(a, zero), f);
    const __m128i a1 = _mm_mulhi_epu16(_mm_unpackhi_epi8(a, zero), f);
    const __m128i b0 = _mm_mulhi_epu16(_mm_unpacklo_epi8(b, zero), f);
    const __m128i b1 = _mm_mulhi_epu16(_mm_unpackhi_epi8(b, zero), f);
    _mm_storeu_si128(at, _mm_packus_epi16(a0, a1));
    _mm_storeu_si128(at + 1, _mm_packus_epi16(b0, b1));
  }
  return x;
}

}  // namespace trevo::fade
