// Light over the scene.
#include "host/pixels/light_over.h"

#include <cstring>

namespace trevo {

void lightOverRowsReference(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to,
                            std::size_t toPitch)
{
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* row = from + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint8_t* out = to + static_cast<std::size_t>(y) * toPitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t p = lightOverPixel(row[x]);
      std::memcpy(out + 4 * static_cast<std::size_t>(x), &p, sizeof p);
    }
  }
}

void lightOverRows(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to, std::size_t toPitch,
                   const PixelKernels& kernels)
{
  kernels.lightOver(from, width, height, pitch, to, toPitch);
}

}  // namespace trevo
