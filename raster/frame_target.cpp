// The frame target and the additive writers: single pixels, bilinear points
// and scaled sprites, all by per-channel saturating addition.
#include "raster/frame_target.h"

#include <algorithm>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "math/truncate.h"
#include "raster/pixel_add.h"

FrameTarget frameTarget = {};

void SetTarget(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch)
{
  frameTarget.pixels = pixels;
  frameTarget.width = width;
  frameTarget.height = height;
  // Arithmetic shifts: -3 >> 1 is -2 (C++20 defines >> on negatives so).
  frameTarget.halfHeight = height >> 1;
  frameTarget.halfWidth = width >> 1;
  frameTarget.pitch = pitch;
}

void AddPixel(std::int32_t column, std::int32_t row, std::uint32_t colour)
{
  const FrameTarget& target = frameTarget;
  if (column < 0 || column >= target.width || row < 0 || row >= target.height) {
    return;
  }
  std::uint32_t* pixel = target.pixels + PixelIndex(column, row, target.pitch);
  *pixel = SaturatingAdd(*pixel, colour);
}

void AddPixelRgb(std::int32_t column, std::int32_t row, std::int32_t red, std::int32_t green, std::int32_t blue)
{
  AddPixel(column, row, PackRgb(red, green, blue));
}

namespace {

#if defined(__SSE2__)
// trunc(weight x channel) for the four weights: the same exact products,
// truncated by cvttpd2dq, which agrees with TruncToInt wherever the result
// fits in 32 bits and otherwise gives 0x80000000 (then *overflow is set).
inline __m128i Shares(__m128d weightsLow, __m128d weightsHigh, float channel, __m128i& overflow)
{
  const __m128d c = _mm_set1_pd(static_cast<double>(channel));
  const __m128i low = _mm_cvttpd_epi32(_mm_mul_pd(weightsLow, c));
  const __m128i high = _mm_cvttpd_epi32(_mm_mul_pd(weightsHigh, c));
  const __m128i shares = _mm_unpacklo_epi64(low, high);
  overflow = _mm_or_si128(overflow, _mm_cmpeq_epi32(shares, _mm_set1_epi32(INT32_MIN)));
  return shares;
}
#endif

}  // namespace

void SplatPoint(float x, float y, float red, float green, float blue)
{
  SplatBlock block;
  if (!PlaceSplat(x, y, frameTarget.width, frameTarget.height, block)) {
    return;
  }
  // The block lies inside the target, so the four adds need no bounds test
  // of their own (SplatPointReference makes them).
  const FrameTarget& target = frameTarget;
  std::uint32_t* top = target.pixels + PixelIndex(block.column, block.row, target.pitch);
  std::uint32_t* bottom = top + target.pitch;
#if defined(__SSE2__)
  // The four pixels in one register, in the order of the weights, and the
  // twelve shares as three vectors of four: PackRgb's arithmetic lane by
  // lane, then the byte-wise saturating add.
  const __m128d weightsLow = _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, block.w10, block.w00));
  const __m128d weightsHigh = _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, block.w11, block.w01));
  __m128i overflow = _mm_setzero_si128();
  const __m128i r = Shares(weightsLow, weightsHigh, red, overflow);
  const __m128i g = Shares(weightsLow, weightsHigh, green, overflow);
  const __m128i b = Shares(weightsLow, weightsHigh, blue, overflow);
  if (_mm_movemask_epi8(overflow) == 0) {
    const __m128i colours = _mm_add_epi32(_mm_slli_epi32(_mm_add_epi32(_mm_slli_epi32(r, 8), g), 8), b);
    const __m128i pixels = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)));
    const __m128i sums = _mm_and_si128(_mm_adds_epu8(pixels, colours), _mm_set1_epi32(0x00FFFFFF));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(top), sums);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bottom), _mm_unpackhi_epi64(sums, sums));
    return;
  }
#endif
  const auto add = [&](std::uint32_t* pixel, float weight) {
    *pixel =
        SaturatingAdd(*pixel, PackRgb(SplatShare(weight, red), SplatShare(weight, green), SplatShare(weight, blue)));
  };
  add(top, block.w00);
  add(top + 1, block.w10);
  add(bottom, block.w01);
  add(bottom + 1, block.w11);
}

namespace {

#if defined(__SSE2__)
// Four pixels at a time: a saturating add of unsigned bytes is exactly the
// per-channel add, and the mask clears bits 24-31.
inline void AddFour(std::uint32_t* out, __m128i colours)
{
  auto* p = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(p, _mm_and_si128(_mm_adds_epu8(_mm_loadu_si128(p), colours), _mm_set1_epi32(0x00FFFFFF)));
}
#endif

// Adds count colours, one per pixel, to the pixels from out on.
void AddRow(std::uint32_t* out, const std::uint32_t* colours, std::int64_t count)
{
  std::int64_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= count; k += 4) {
    AddFour(out + k, _mm_loadu_si128(reinterpret_cast<const __m128i*>(colours + k)));
  }
#endif
  for (; k < count; ++k) {
    out[k] = SaturatingAdd(out[k], colours[k]);
  }
}

// One sprite row: count pixels from out, the texels taken from texRow at
// 1/64-texel positions texPos, texPos + step, ...
void AddSpriteRow(std::uint32_t* out, std::int64_t count, const std::uint32_t* texRow, std::uint32_t texPos,
                  std::uint32_t step)
{
  if (step == 64) {
    // Size 64: one texel per pixel, contiguous.
    AddRow(out, texRow + (texPos >> 6), count);
    return;
  }
  std::int64_t k = 0;
#if defined(__SSE2__)
  for (; k + 4 <= count; k += 4) {
    const std::uint32_t t0 = texRow[texPos >> 6];
    texPos += step;
    const std::uint32_t t1 = texRow[texPos >> 6];
    texPos += step;
    const std::uint32_t t2 = texRow[texPos >> 6];
    texPos += step;
    const std::uint32_t t3 = texRow[texPos >> 6];
    texPos += step;
    AddFour(out + k,
            _mm_set_epi32(static_cast<int>(t3), static_cast<int>(t2), static_cast<int>(t1), static_cast<int>(t0)));
  }
#endif
  for (; k < count; ++k, texPos += step) {
    out[k] = SaturatingAdd(out[k], texRow[texPos >> 6]);
  }
}

// The texels of count pixels of one row, from 1/64-texel position texPos on.
void ExpandSpriteRow(const std::uint32_t* texRow, std::uint32_t texPos, std::uint32_t step, std::int64_t count,
                     std::uint32_t* out)
{
  for (std::int64_t k = 0; k < count; ++k, texPos += step) {
    out[k] = texRow[texPos >> 6];
  }
}

// Pixels per expanded row piece: a few kilobytes on the stack.
constexpr std::int64_t kExpandedPixels = 512;

}  // namespace

void DrawSprite(std::int32_t centreColumn, std::int32_t centreRow, float size, const std::uint32_t* image)
{
  // The counters run while i < size; from 2^31 on (and for NaN or infinity)
  // that would never end, so such sizes draw nothing. Tested before the
  // division.
  const double s = size;
  if (!(s > 0.0) || !(s < 2147483648.0)) {
    return;
  }
  const double half = s * 0.5;
  const std::int64_t x0 = TruncToInt(centreColumn - half);
  const std::int64_t y0 = TruncToInt(centreRow - half);
  // Advance per pixel in 1/64 texel. i * step < 4096 for every i < s.
  const auto step = static_cast<std::uint32_t>(TruncToInt(4096.0 / s));

  // Positions visited: the counters 0 .. n - 1 with counter < s, n = ceil(s).
  std::int64_t n = TruncToInt(s);
  if (static_cast<double>(n) < s) {
    ++n;
  }

  // Clipping the counter ranges to the target up front skips exactly the
  // positions that a per-pixel test would skip; the rest is unchanged.
  const FrameTarget& target = frameTarget;
  const std::int64_t iBegin = y0 < 0 ? -y0 : 0;
  const std::int64_t iEnd = std::min<std::int64_t>(n, target.height - y0);
  const std::int64_t jBegin = x0 < 0 ? -x0 : 0;
  const std::int64_t jEnd = std::min<std::int64_t>(n, target.width - x0);
  if (iBegin >= iEnd || jBegin >= jEnd) {
    return;
  }

  const auto firstColumn = static_cast<std::int32_t>(x0 + jBegin);
  const auto rowAt = [&](std::int64_t i) {
    return target.pixels + PixelIndex(firstColumn, static_cast<std::int32_t>(y0 + i), target.pitch);
  };
  // Once per call, not per pixel: the starting image positions.
  const auto firstRowPos = static_cast<std::uint32_t>(iBegin) * step;
  const auto firstColumnPos = static_cast<std::uint32_t>(jBegin) * step;

  if (step >= 64) {
    // Each pixel row takes a texel row of its own.
    std::uint32_t rowPos = firstRowPos;
    for (std::int64_t i = iBegin; i < iEnd; ++i, rowPos += step) {
      AddSpriteRow(rowAt(i), jEnd - jBegin, image + (rowPos >> 6) * kSpriteSide, firstColumnPos, step);
    }
    return;
  }

  // Enlarged: consecutive pixel rows repeat a texel row, so each texel row is
  // expanded to pixels once (a piece of the row at a time) and added to every
  // pixel row that shows it. Every position still gets its own texel once.
  std::uint32_t expanded[kExpandedPixels];
  for (std::int64_t from = 0; from < jEnd - jBegin; from += kExpandedPixels) {
    const std::int64_t count = std::min(kExpandedPixels, jEnd - jBegin - from);
    const auto columnPos = firstColumnPos + static_cast<std::uint32_t>(from) * step;
    std::uint32_t rowPos = firstRowPos;
    std::uint32_t expandedRow = 64;  // none yet
    for (std::int64_t i = iBegin; i < iEnd; ++i, rowPos += step) {
      if (rowPos >> 6 != expandedRow) {
        expandedRow = rowPos >> 6;
        ExpandSpriteRow(image + expandedRow * kSpriteSide, columnPos, step, count, expanded);
      }
      AddRow(rowAt(i) + from, expanded, count);
    }
  }
}
