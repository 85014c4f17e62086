// The fade in AVX2, the SSE2 rule on 256-bit lanes. This file alone is
// compiled with -mavx2, so it includes nothing but the intrinsics: an
// inline function from a shared header built here could be the copy the
// linker keeps for the whole program, and fail on a processor without AVX2.
#include <immintrin.h>

#include "host/pixels/fade_rows.h"

namespace trevo::fade {

int rowAvx2(std::uint32_t* row, int width, std::uint32_t factor)
{
  // Bits 24-31 are multiplied by 0.
  const auto f16 = static_cast<short>(factor);
  const __m256i f = _mm256_setr_epi16(f16, f16, f16, 0, f16, f16, f16, 0, f16, f16, f16, 0, f16, f16, f16, 0);
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  // Unpacking and packing work within each 128-bit half, so the words come
  // back in their places.
  for (; x + 16 <= width; x += 16) {
    auto* at = reinterpret_cast<__m256i*>(row + x);
    const __m256i a = _mm256_loadu_si256(at);
    const __m256i b = _mm256_loadu_si256(at + 1);
    const __m256i a0 = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(a, zero), f);
    const __m256i a1 = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(a, zero), f);
    const __m256i b0 = _mm256_mulhi_epu16(_mm256_unpacklo_epi8(b, zero), f);
    const __m256i b1 = _mm256_mulhi_epu16(_mm256_unpackhi_epi8(b, zero), f);
    _mm256_storeu_si256(at, _mm256_packus_epi16(a0, a1));
    _mm256_storeu_si256(at + 1, _mm256_packus_epi16(b0, b1));
  }
  return x;
}

}  // namespace trevo::fade
