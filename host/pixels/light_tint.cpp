// The tint, a pixel at a time.
#include "host/pixels/light_tint.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace trevo {

// The smallest channel is the white part and is kept, while the rest is shared out in the tint's
// proportions. Light 0x00402010 with tint 0x000080FF has a white part of 16 and a coloured part of
// 48, so red becomes 16, green 16 + 24 and blue 16 + 48, giving 0x00102840.
std::uint32_t tintedPixel(std::uint32_t light, std::uint32_t tint)
{
  const std::uint32_t r = (light >> 16) & 0xFFu, g = (light >> 8) & 0xFFu, b = light & 0xFFu;
  const std::uint32_t most = std::max({r, g, b});
  const std::uint32_t least = std::min({r, g, b});
  const std::uint32_t tr = (tint >> 16) & 0xFFu, tg = (tint >> 8) & 0xFFu, tb = tint & 0xFFu;
  const std::uint32_t tintMost = std::max({tr, tg, tb});
  // A black tint would make the divisor below 0, and a grey pixel has no coloured part to turn;
  // both return the light with bits 24-31 cleared.
  if (tintMost == 0 || most == least) return light & 0xFFFFFFu;
  const std::uint32_t coloured = most - least;
  std::uint32_t out = 0;
  // No channel exceeds tintMost, so each share is at most coloured and each sum at most the
  // light's brightest channel, which keeps it from spilling into its neighbour.
  for (const auto& [c, shift] : {std::pair{tr, 16}, {tg, 8}, {tb, 0}}) {
    // The tint's own brightest channel becomes the light's.
    out |= (least + (coloured * c + tintMost / 2) / tintMost) << shift;
  }
  return out;
}

void tintLightReference(const std::uint32_t* light, int pitch, int width, int height, std::uint32_t tint,
                        std::uint32_t* out)
{
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* from = light + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint32_t* to = out + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = 0; x < width; ++x) to[x] = from[x] == 0 ? 0 : tintedPixel(from[x], tint);
  }
}

void tintLight(const std::uint32_t* light, int pitch, int width, int height, std::uint32_t tint, std::uint32_t* out,
               const PixelKernels& kernels)
{
  kernels.tintLight(light, pitch, width, height, tint, out);
}

}  // namespace trevo
