// Clearing and fading the host's buffer.
#include "host/visual/background.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace trevo {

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

void FadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor)
{
  for (int y = 0; y < height; ++y) {
    std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = row[x];
      const std::uint32_t b = ((p & 0xffu) * factor) >> 16;
      const std::uint32_t g = (((p >> 8) & 0xffu) * factor) >> 16;
      const std::uint32_t r = (((p >> 16) & 0xffu) * factor) >> 16;
      row[x] = r << 16 | g << 8 | b;
    }
  }
}

}  // namespace trevo
