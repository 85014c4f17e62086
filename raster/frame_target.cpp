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

void SetTarget(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
               std::int32_t pitch)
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

void AddPixelRgb(std::int32_t column, std::int32_t row, std::int32_t red, std::int32_t green,
                 std::int32_t blue)
{
  AddPixel(column, row, PackRgb(red, green, blue));
}

void SplatPoint(float x, float y, float red, float green, float blue)
{
  SplatBlock block;
  if (!PlaceSplat(x, y, frameTarget.width, frameTarget.height, block)) {
    return;
  }
  // The block lies inside the target, so the four adds need no bounds test
  // of their own (SplatPointReference makes them).
  const FrameTarget& target = frameTarget;
  const auto add = [&](std::int32_t column, std::int32_t row, float weight) {
    std::uint32_t* pixel = target.pixels + PixelIndex(column, row, target.pitch);
    *pixel = SaturatingAdd(*pixel, PackRgb(SplatShare(weight, red), SplatShare(weight, green),
                                           SplatShare(weight, blue)));
  };
  add(block.column, block.row, block.w00);
  add(block.column + 1, block.row, block.w10);
  add(block.column, block.row + 1, block.w01);
  add(block.column + 1, block.row + 1, block.w11);
}

namespace {

// One sprite row: count pixels from out, the texels taken from texRow at
// 1/64-texel positions texPos, texPos + step, ...
void AddSpriteRow(std::uint32_t* out, std::int64_t count, const std::uint32_t* texRow,
                  std::uint32_t texPos, std::uint32_t step)
{
  std::int64_t k = 0;
#if defined(__SSE2__)
  // Four pixels at a time: a saturating add of unsigned bytes is exactly the
  // per-channel add, and the mask clears bits 24-31.
  const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
  if (step == 64) {
    // Size 64: one texel per pixel, contiguous.
    for (; k + 4 <= count; k += 4, texPos += 4 * 64) {
      const __m128i t =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(texRow + (texPos >> 6)));
      auto* p = reinterpret_cast<__m128i*>(out + k);
      _mm_storeu_si128(p, _mm_and_si128(_mm_adds_epu8(_mm_loadu_si128(p), t), mask));
    }
  } else {
    for (; k + 4 <= count; k += 4) {
      const std::uint32_t t0 = texRow[texPos >> 6];
      texPos += step;
      const std::uint32_t t1 = texRow[texPos >> 6];
      texPos += step;
      const std::uint32_t t2 = texRow[texPos >> 6];
      texPos += step;
      const std::uint32_t t3 = texRow[texPos >> 6];
      texPos += step;
      const __m128i t = _mm_set_epi32(static_cast<int>(t3), static_cast<int>(t2),
                                      static_cast<int>(t1), static_cast<int>(t0));
      auto* p = reinterpret_cast<__m128i*>(out + k);
      _mm_storeu_si128(p, _mm_and_si128(_mm_adds_epu8(_mm_loadu_si128(p), t), mask));
    }
  }
#endif
  for (; k < count; ++k, texPos += step) {
    out[k] = SaturatingAdd(out[k], texRow[texPos >> 6]);
  }
}

}  // namespace

void DrawSprite(std::int32_t centreColumn, std::int32_t centreRow, float size,
                const std::uint32_t* image)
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

  // Once per call, not per pixel: the starting image positions.
  auto rowPos = static_cast<std::uint32_t>(iBegin) * step;
  const auto columnPos = static_cast<std::uint32_t>(jBegin) * step;
  const auto firstColumn = static_cast<std::int32_t>(x0 + jBegin);
  for (std::int64_t i = iBegin; i < iEnd; ++i, rowPos += step) {
    const auto row = static_cast<std::int32_t>(y0 + i);
    std::uint32_t* out = target.pixels + PixelIndex(firstColumn, row, target.pitch);
    const std::uint32_t* texRow = image + (rowPos >> 6) * kSpriteSide;
    AddSpriteRow(out, jEnd - jBegin, texRow, columnPos, step);
  }
}
