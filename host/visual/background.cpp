// Clearing and fading the host's buffer: the plain fade, and the choice of
// path (the SIMD rows live in fade_sse2.cpp, fade_avx2.cpp and
// fade_avx512.cpp).
#include "host/visual/background.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#if TREVO_FADE_X86
#include "host/visual/fade_paths.h"
#endif

namespace trevo {
namespace {

void fadeRowReference(std::uint32_t* row, int from, int width, std::uint32_t factor)
{
  for (int x = from; x < width; ++x) {
    const std::uint32_t p = row[x];
    const std::uint32_t b = ((p & 0xffu) * factor) >> 16;
    const std::uint32_t g = (((p >> 8) & 0xffu) * factor) >> 16;
    const std::uint32_t r = (((p >> 16) & 0xffu) * factor) >> 16;
    row[x] = r << 16 | g << 8 | b;
  }
}

using FadeRow = int (*)(std::uint32_t* row, int width, std::uint32_t factor);

FadeRow simdRow(SimdPath path)
{
  switch (path) {
#if TREVO_FADE_X86
    case SimdPath::Avx512:
      return fade::rowAvx512;
    case SimdPath::Avx2:
      return fade::rowAvx2;
    case SimdPath::Sse2:
      return fade::rowSse2;
#endif
    default:
      return nullptr;
  }
}

}  // namespace

void clearPixels(std::uint32_t* pixels, int width, int height, int pitch)
{
  if (width == pitch) {
    std::fill_n(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    return;
  }
  for (int y = 0; y < height; ++y)
    std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(width), 0u);
}

std::uint32_t fadeFactor(float f)
{
  return static_cast<std::uint32_t>(std::floor(static_cast<double>(f) * 65536.0));
}

void fadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor, SimdPath path)
{
  const FadeRow simd = simdRow(path);
  // A frame without padding is one long row: no tail at each row's end.
  if (simd && width == pitch && width > 0 &&
      static_cast<std::int64_t>(width) * height <= std::numeric_limits<int>::max()) {
    width *= height;
    height = 1;
  }
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    fadeRowReference(row, simd ? simd(row, width, factor) : 0, width, factor);
  }
}

void fadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor)
{
  fadePixels(pixels, width, height, pitch, factor, fastestSimdPath());
}

}  // namespace trevo
