// "Light over the scene": the module's frame as light laid on what lies
// below it. Each pixel's alpha is its brightest channel and its colour
// stays as drawn, so with premultiplied blending (one, one minus source
// alpha) black adds nothing, full light covers, and dim light lets the
// scene show through in proportion.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// 0x00RRGGBB (bits 24-31 ignored) as 0xAARRGGBB with AA = max(RR, GG, BB).
inline std::uint32_t lightOverPixel(std::uint32_t pixel)
{
  const std::uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  const std::uint32_t a = r > g ? (r > b ? r : b) : (g > b ? g : b);
  return (pixel & 0x00FFFFFF) | (a << 24);
}

// Writes rows of width pixels from `from` (pitch words apart) to `to`
// (toPitch bytes apart, any alignment), as lightOverPixel, by the kernels'
// lightOver.
void lightOverRows(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to, std::size_t toPitch,
                   const PixelKernels& kernels = pixelKernels());

// The plain rule, a pixel at a time (SSE2: four).
void lightOverRowsReference(const std::uint32_t* from, int width, int height, int pitch, std::uint8_t* to,
                            std::size_t toPitch);

}  // namespace trevo
