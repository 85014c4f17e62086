// Clearing and fading the host's buffer: the plain fade, and each SIMD row
// finished by it (the rows themselves live in fade_sse2.cpp, fade_avx2.cpp
// and fade_avx512.cpp, each built for its own instruction set).
#include "host/pixels/fade.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "host/pixels/fade_rows.h"
#include "host/pixels/simd_kernels.h"

namespace trevo {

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

void fadeReference(std::uint32_t* words, int count, std::uint32_t factor)
{
  for (int x = 0; x < count; ++x) {
    const std::uint32_t p = words[x];
    const std::uint32_t b = ((p & 0xffu) * factor) >> 16;
    const std::uint32_t g = (((p >> 8) & 0xffu) * factor) >> 16;
    const std::uint32_t r = (((p >> 16) & 0xffu) * factor) >> 16;
    words[x] = r << 16 | g << 8 | b;
  }
}

#if TREVO_PIXELS_X86
namespace fade {

template <int (*kRow)(std::uint32_t*, int, std::uint32_t)>
void finished(std::uint32_t* words, int count, std::uint32_t factor)
{
  const int done = kRow(words, count, factor);
  fadeReference(words + done, count - done, factor);
}

void sse2(std::uint32_t* words, int count, std::uint32_t factor)
{
  finished<rowSse2>(words, count, factor);
}
void avx2(std::uint32_t* words, int count, std::uint32_t factor)
{
  finished<rowAvx2>(words, count, factor);
}
void avx512(std::uint32_t* words, int count, std::uint32_t factor)
{
  finished<rowAvx512>(words, count, factor);
}

}  // namespace fade
#endif

void fadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor,
                const PixelKernels& kernels)
{
  // A frame without padding is one long row: no tail at each row's end.
  if (width == pitch && width > 0 && static_cast<std::int64_t>(width) * height <= std::numeric_limits<int>::max()) {
    width *= height;
    height = 1;
  }
  for (int y = 0; y < height; ++y) kernels.fade(pixels + static_cast<std::ptrdiff_t>(y) * pitch, width, factor);
}

}  // namespace trevo
