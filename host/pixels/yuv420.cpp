// The 4:2:0 conversion: the plain rule pixel by pixel, and SSE2 and AVX2
// paths that compute the same integer sums in lanes (AVX2 compiled for its
// own functions only, so the rest of the program runs on any x86-64).
#include "host/pixels/yuv420.h"

#include <type_traits>

#if TREVO_PIXELS_X86
#include <immintrin.h>

#include "host/pixels/simd_kernels.h"
#endif

namespace trevo {

namespace {

using C = Yuv420Coefficients;

// 16.5 and 128.5 in the fixed point of Y and of the 2 x 2 chroma sums: the
// offsets of limited range plus one half, so the shifts round.
constexpr int kYOffset = 33 << 13;
constexpr int kCOffset = 257 << 16;

inline int Red(std::uint32_t p)
{
  return static_cast<int>((p >> 16) & 0xFF);
}
inline int Green(std::uint32_t p)
{
  return static_cast<int>((p >> 8) & 0xFF);
}
inline int Blue(std::uint32_t p)
{
  return static_cast<int>(p & 0xFF);
}

inline std::uint8_t Luma(std::uint32_t p)
{
  return static_cast<std::uint8_t>((C::kYR * Red(p) + C::kYG * Green(p) + C::kYB * Blue(p) + kYOffset) >> 14);
}

// The rows of a source; writable when the conversion clears what it reads
// (the public entries make sure that the pixels may then be written).
template <bool kClear>
using SourceRow = std::conditional_t<kClear, std::uint32_t*, const std::uint32_t*>;

template <bool kClear>
SourceRow<kClear> RowOf(const Bgr0Image& source, int row)
{
  const std::uint32_t* p = source.pixels + row * source.pitch;
  if constexpr (kClear) {
    return const_cast<std::uint32_t*>(p);
  } else {
    return p;
  }
}

// Where rows row and row + 1 (row even) start, in the source and in each
// plane.
template <bool kClear>
struct RowPair {
  SourceRow<kClear> top, bottom;
  std::uint8_t *yTop, *yBottom, *u, *v;
};

template <bool kClear>
RowPair<kClear> RowPairAt(const Bgr0Image& source, const Yuv420Planes& out, int row)
{
  std::uint8_t* yTop = out.y + row * out.yStride;
  return {RowOf<kClear>(source, row), RowOf<kClear>(source, row + 1),  yTop,
          yTop + out.yStride,         out.u + (row / 2) * out.uStride, out.v + (row / 2) * out.vStride};
}

// Rows row and row + 1, columns from..width (from even), by the plain rule.
template <bool kClear>
void ConvertRowPair(const Bgr0Image& source, const Yuv420Planes& out, int row, int from)
{
  const auto [top, bottom, yTop, yBottom, u, v] = RowPairAt<kClear>(source, out, row);
  for (int x = from; x < source.width; x += 2) {
    const std::uint32_t a = top[x], b = top[x + 1], c = bottom[x], d = bottom[x + 1];
    if constexpr (kClear) top[x] = top[x + 1] = bottom[x] = bottom[x + 1] = 0;
    yTop[x] = Luma(a);
    yTop[x + 1] = Luma(b);
    yBottom[x] = Luma(c);
    yBottom[x + 1] = Luma(d);
    const int r = Red(a) + Red(b) + Red(c) + Red(d);
    const int g = Green(a) + Green(b) + Green(c) + Green(d);
    const int bl = Blue(a) + Blue(b) + Blue(c) + Blue(d);
    u[x / 2] = static_cast<std::uint8_t>((C::kUR * r + C::kUG * g + C::kUB * bl + kCOffset) >> 17);
    v[x / 2] = static_cast<std::uint8_t>((C::kVR * r + C::kVG * g + C::kVB * bl + kCOffset) >> 17);
  }
}

template <bool kClear>
void ConvertReference(const Bgr0Image& source, const Yuv420Planes& out)
{
  for (int row = 0; row + 1 < source.height; row += 2) ConvertRowPair<kClear>(source, out, row, 0);
}

#if TREVO_PIXELS_X86

// Coefficients for _mm_madd_epi16 on pixels widened to 16-bit lanes, in the
// lanes' order B, G, R, X: each pixel gives two 32-bit halves of its sum.
inline __m128i Weights(int b, int g, int r)
{
  return _mm_setr_epi16(static_cast<short>(b), static_cast<short>(g), static_cast<short>(r), 0, static_cast<short>(b),
                        static_cast<short>(g), static_cast<short>(r), 0);
}

// a0 + a1, a2 + a3, b0 + b1, b2 + b3: the two halves of each pixel's sum.
inline __m128i PairSums(__m128i a, __m128i b)
{
  const __m128 fa = _mm_castsi128_ps(a), fb = _mm_castsi128_ps(b);
  const __m128i even = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m128i odd = _mm_castps_si128(_mm_shuffle_ps(fa, fb, _MM_SHUFFLE(3, 1, 3, 1)));
  return _mm_add_epi32(even, odd);
}

// Y of four pixels as 32-bit values.
inline __m128i Luma4(__m128i pixels, __m128i weights)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i sums = PairSums(_mm_madd_epi16(_mm_unpacklo_epi8(pixels, zero), weights),
                                _mm_madd_epi16(_mm_unpackhi_epi8(pixels, zero), weights));
  return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kYOffset)), 14);
}

// The 2 x 2 sums of four pixels of two rows, as two chroma sites in 16-bit
// lanes B, G, R, X each.
inline __m128i BlockSums(__m128i top, __m128i bottom)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(top, zero), _mm_unpacklo_epi8(bottom, zero));
  const __m128i high = _mm_add_epi16(_mm_unpackhi_epi8(top, zero), _mm_unpackhi_epi8(bottom, zero));
  // Each half plus the other half of its register: the first site's sum in
  // the low 64 bits of the first, the second's in those of the second.
  const __m128i first = _mm_add_epi16(low, _mm_shuffle_epi32(low, _MM_SHUFFLE(1, 0, 3, 2)));
  const __m128i second = _mm_add_epi16(high, _mm_shuffle_epi32(high, _MM_SHUFFLE(1, 0, 3, 2)));
  return _mm_unpacklo_epi64(first, second);
}

inline __m128i Chroma4(__m128i sites01, __m128i sites23, __m128i weights)
{
  const __m128i sums = PairSums(_mm_madd_epi16(sites01, weights), _mm_madd_epi16(sites23, weights));
  return _mm_srai_epi32(_mm_add_epi32(sums, _mm_set1_epi32(kCOffset)), 17);
}

inline void Store4(std::uint8_t* out, __m128i bytes)
{
  const int word = _mm_cvtsi128_si32(bytes);
  __builtin_memcpy(out, &word, 4);
}

// Eight pixels of two rows a step.
template <bool kClear>
void ConvertSse2(const Bgr0Image& source, const Yuv420Planes& out)
{
  const __m128i yWeights = Weights(C::kYB, C::kYG, C::kYR);
  const __m128i uWeights = Weights(C::kUB, C::kUG, C::kUR);
  const __m128i vWeights = Weights(C::kVB, C::kVG, C::kVR);
  for (int row = 0; row + 1 < source.height; row += 2) {
    const auto [top, bottom, yTop, yBottom, u, v] = RowPairAt<kClear>(source, out, row);
    int x = 0;
    for (; x + 8 <= source.width; x += 8) {
      const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x));
      const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + x + 4));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + x + 4));
      if constexpr (kClear) {
        const __m128i zero = _mm_setzero_si128();
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + x), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(top + x + 4), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + x), zero);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(bottom + x + 4), zero);
      }
      const __m128i yt = _mm_packs_epi32(Luma4(t0, yWeights), Luma4(t1, yWeights));
      const __m128i yb = _mm_packs_epi32(Luma4(b0, yWeights), Luma4(b1, yWeights));
      const __m128i ys = _mm_packus_epi16(yt, yb);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(yTop + x), ys);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(yBottom + x), _mm_unpackhi_epi64(ys, ys));

      const __m128i s01 = BlockSums(t0, b0);
      const __m128i s23 = BlockSums(t1, b1);
      const __m128i uv = _mm_packus_epi16(_mm_packs_epi32(Chroma4(s01, s23, uWeights), Chroma4(s01, s23, vWeights)),
                                          _mm_setzero_si128());
      Store4(u + x / 2, uv);
      Store4(v + x / 2, _mm_srli_si128(uv, 4));
    }
    if (x < source.width) ConvertRowPair<kClear>(source, out, row, x);
  }
}

// AVX2 works on the bytes themselves: vpmaddubsw multiplies unsigned bytes
// by signed bytes and adds neighbours, so a luma coefficient is split as
// c = 128 h + l (l from -64 to 63), each part a byte, and the 2 x 2 chroma
// sums come from one byte shuffle and a multiply by ones. Every product
// and sum stays exact (none can saturate), so the results are the plain
// rule's. The 128-bit halves work on their own, as AVX2's shuffles, packs
// and horizontal adds do, and one permute a store puts results in order.
struct ByteSplit {
  int high, low;
};
constexpr ByteSplit Split(int c)
{
  return {(c + 64) >> 7, c - 128 * ((c + 64) >> 7)};
}

__attribute__((target("avx2"))) inline __m256i ByteWeights(int b, int g, int r)
{
  const auto w =
      _mm_setr_epi8(static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), 0, static_cast<char>(b),
                    static_cast<char>(g), static_cast<char>(r), 0, static_cast<char>(b), static_cast<char>(g),
                    static_cast<char>(r), 0, static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), 0);
  return _mm256_broadcastsi128_si256(w);
}

// Y of eight pixels as 32-bit values, in order.
__attribute__((target("avx2"))) inline __m256i Luma8(__m256i pixels, __m256i high, __m256i low)
{
  const __m256i h = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, high), _mm256_set1_epi16(128));
  const __m256i l = _mm256_madd_epi16(_mm256_maddubs_epi16(pixels, low), _mm256_set1_epi16(1));
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_add_epi32(h, l), _mm256_set1_epi32(kYOffset)), 14);
}

// The 2 x 2 sums of eight pixels of two rows, in 16-bit lanes B, G, R, X:
// sites 0, 1 | 2, 3. The shuffle pairs each channel with its right-hand
// neighbour's, and multiplying by ones adds them.
__attribute__((target("avx2"))) inline __m256i BlockSums8(__m256i top, __m256i bottom)
{
  const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                         0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i ones = _mm256_set1_epi8(1);
  return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, pairs), ones),
                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, pairs), ones));
}

// Eight chroma values, in order, from sites 0 1 | 4 5 and 2 3 | 6 7.
__attribute__((target("avx2"))) inline __m256i Chroma8(__m256i sites0145, __m256i sites2367, __m256i weights)
{
  const __m256i sums = _mm256_hadd_epi32(_mm256_madd_epi16(sites0145, weights), _mm256_madd_epi16(sites2367, weights));
  return _mm256_srai_epi32(_mm256_add_epi32(sums, _mm256_set1_epi32(kCOffset)), 17);
}

// Sixteen pixels of two rows a step.
template <bool kClear>
__attribute__((target("avx2"))) void ConvertAvx2(const Bgr0Image& source, const Yuv420Planes& out)
{
  constexpr ByteSplit r = Split(C::kYR), g = Split(C::kYG), b = Split(C::kYB);
  static_assert(r.low >= -64 && r.low < 64 && g.low >= -64 && g.low < 64 && b.low >= -64 && b.low < 64);
  // No pair sum of vpmaddubsw may leave 16 bits: B and G share one, R and X
  // (weight 0) the other.
  static_assert(255 * (b.high + g.high) < 32768 && 255 * r.high < 32768);
  const __m256i high = ByteWeights(b.high, g.high, r.high);
  const __m256i low = ByteWeights(b.low, g.low, r.low);
  const __m256i uWeights = _mm256_broadcastsi128_si256(Weights(C::kUB, C::kUG, C::kUR));
  const __m256i vWeights = _mm256_broadcastsi128_si256(Weights(C::kVB, C::kVG, C::kVR));
  // Luma packed to bytes comes as 32-bit groups top 0-3, 8-11, bottom 0-3,
  // 8-11 | top 4-7, 12-15, bottom 4-7, 12-15.
  const __m256i lumaOrder = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  // Chroma packed to bytes: U 0-3 V 0-3 | U 4-7 V 4-7, four to a group;
  // this puts U 0-7 in the low half and V 0-7 after it.
  const __m256i chromaOrder = _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0);
  for (int row = 0; row + 1 < source.height; row += 2) {
    const auto [top, bottom, yTop, yBottom, u, v] = RowPairAt<kClear>(source, out, row);
    int x = 0;
    for (; x + 16 <= source.width; x += 16) {
      const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x));
      const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + x + 8));
      const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x));
      const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + x + 8));
      if constexpr (kClear) {
        const __m256i zero = _mm256_setzero_si256();
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + x), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(top + x + 8), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + x), zero);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(bottom + x + 8), zero);
      }
      const __m256i lumaTop = _mm256_packs_epi32(Luma8(t0, high, low), Luma8(t1, high, low));
      const __m256i lumaBottom = _mm256_packs_epi32(Luma8(b0, high, low), Luma8(b1, high, low));
      const __m256i luma = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(lumaTop, lumaBottom), lumaOrder);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(yTop + x), _mm256_castsi256_si128(luma));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(yBottom + x), _mm256_extracti128_si256(luma, 1));

      // Sites 0 1 | 2 3 and 4 5 | 6 7, regrouped so that the horizontal
      // adds come out in order.
      const __m256i s0 = BlockSums8(t0, b0);
      const __m256i s1 = BlockSums8(t1, b1);
      const __m256i s0145 = _mm256_permute2x128_si256(s0, s1, 0x20);
      const __m256i s2367 = _mm256_permute2x128_si256(s0, s1, 0x31);
      const __m256i words = _mm256_packs_epi32(Chroma8(s0145, s2367, uWeights), Chroma8(s0145, s2367, vWeights));
      const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words, words), chromaOrder);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(bytes));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2),
                       _mm_unpackhi_epi64(_mm256_castsi256_si128(bytes), _mm256_castsi256_si128(bytes)));
    }
    if (x < source.width) ConvertRowPair<kClear>(source, out, row, x);
  }
}

#endif

}  // namespace

void convertToYuv420Reference(const Bgr0Image& source, const Yuv420Planes& out)
{
  ConvertReference<false>(source, out);
}

void convertToYuv420AndClearReference(const Bgr0Buffer& source, const Yuv420Planes& out)
{
  ConvertReference<true>(source, out);
}

#if TREVO_PIXELS_X86
namespace yuv420 {

void sse2(const Bgr0Image& source, const Yuv420Planes& out)
{
  ConvertSse2<false>(source, out);
}
void sse2AndClear(const Bgr0Buffer& source, const Yuv420Planes& out)
{
  ConvertSse2<true>(source, out);
}
void avx2(const Bgr0Image& source, const Yuv420Planes& out)
{
  ConvertAvx2<false>(source, out);
}
void avx2AndClear(const Bgr0Buffer& source, const Yuv420Planes& out)
{
  ConvertAvx2<true>(source, out);
}

}  // namespace yuv420
#endif

void convertToYuv420(const Bgr0Image& source, const Yuv420Planes& out, const PixelKernels& kernels)
{
  kernels.yuv420(source, out);
}

void convertToYuv420AndClear(const Bgr0Buffer& source, const Yuv420Planes& out, const PixelKernels& kernels)
{
  kernels.yuv420AndClear(source, out);
}

}  // namespace trevo
