// Clearing and fading the host's buffer: the plain fade, and the choice of
// path (the SIMD rows live in fade_sse2.cpp and fade_avx2.cpp).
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

FadeRow simdRow(FadePath path)
{
  switch (path) {
#if TREVO_FADE_X86
    case FadePath::Avx2:
      return fade::rowAvx2;
    case FadePath::Sse2:
      return fade::rowSse2;
#endif
    default:
      return nullptr;
  }
}

}  // namespace

void ClearPixels(std::uint32_t* pixels, int width, int height, int pitch)
{
  if (width == pitch) {
    std::fill_n(pixels, static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    return;
  }
  for (int y = 0; y < height; ++y)
    std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(width), 0u);
}

std::uint32_t FadeFactor(float f)
{
  return static_cast<std::uint32_t>(std::floor(static_cast<double>(f) * 65536.0));
}

std::string_view fadePathName(FadePath path)
{
  switch (path) {
    case FadePath::Reference:
      return "reference";
    case FadePath::Sse2:
      return "SSE2";
    case FadePath::Avx2:
      return "AVX2";
  }
  return "?";
}

bool fadePathRuns(FadePath path)
{
  switch (path) {
    case FadePath::Reference:
      return true;
#if TREVO_FADE_X86
    case FadePath::Sse2:
      return __builtin_cpu_supports("sse2");
    case FadePath::Avx2:
      return __builtin_cpu_supports("avx2");
#else
    default:
      return false;
#endif
  }
  return false;
}

FadePath fastestFadePath()
{
  static const FadePath fastest = fadePathRuns(FadePath::Avx2)   ? FadePath::Avx2
                                  : fadePathRuns(FadePath::Sse2) ? FadePath::Sse2
                                                                 : FadePath::Reference;
  return fastest;
}

void FadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor, FadePath path)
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

void FadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor)
{
  FadePixels(pixels, width, height, pitch, factor, fastestFadePath());
}

}  // namespace trevo
