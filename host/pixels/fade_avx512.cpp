// The fade in AVX-512 (F and BW), the SSE2 rule on 512-bit lanes: with the
// frame in the cache the fade is bound by its multiplies, and these do
// twice the work of AVX2's. This file alone is compiled for AVX-512, so
// it includes nothing but the intrinsics (see fade_avx2.cpp).
#include <immintrin.h>

#include "host/pixels/fade_rows.h"

namespace trevo::fade {

int rowAvx512(std::uint32_t* row, int width, std::uint32_t factor)
{
  // Per pixel, factor for B, G and R, 0 for bits 24-31.
  const __m512i f = _mm512_set1_epi64(static_cast<long long>(0x0000000100010001ull * (factor & 0xFFFFu)));
  const __m512i zero = _mm512_setzero_si512();
  int x = 0;
  for (; x + 32 <= width; x += 32) {
    auto* at = reinterpret_cast<__m512i*>(row + x);
    const __m512i a = _mm512_loadu_si512(at);
    const __m512i b = _mm512_loadu_si512(at + 1);
    const __m512i a0 = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(a, zero), f);
    const __m512i a1 = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(a, zero), f);
    const __m512i b0 = _mm512_mulhi_epu16(_mm512_unpacklo_epi8(b, zero), f);
    const __m512i b1 = _mm512_mulhi_epu16(_mm512_unpackhi_epi8(b, zero), f);
    _mm512_storeu_si512(at, _mm512_packus_epi16(a0, a1));
    _mm512_storeu_si512(at + 1, _mm512_packus_epi16(b0, b1));
  }
  return x;
}

}  // namespace trevo::fade
