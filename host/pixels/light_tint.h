// A colour for the light (the artist's, or the picture's own) that keeps
// the module's brightness: each pixel's white part (its smallest channel)
// stays white, and its coloured part takes the tint's hue, so that its
// brightest channel, and with it how the light reads, is as the module drew
// it. Black stays black, white stays white.
#pragma once

#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// light (0x00RRGGBB) in the hue of tint (0x00RRGGBB, not black).
std::uint32_t tintedPixel(std::uint32_t light, std::uint32_t tint);

// Rows of width words from light (pitch words apart) into out (width words
// to a row), each as tintedPixel, by the kernels' tintLight.
void tintLight(const std::uint32_t* light, int pitch, int width, int height, std::uint32_t tint, std::uint32_t* out,
               const PixelKernels& kernels = pixelKernels());

// The plain rule, a pixel at a time (no level has code of its own yet).
void tintLightReference(const std::uint32_t* light, int pitch, int width, int height, std::uint32_t tint,
                        std::uint32_t* out);

}  // namespace trevo
