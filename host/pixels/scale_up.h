// Enlarging a frame by a whole factor with nearest-neighbour sampling, so that
// the module can draw a small frame that shows as a low-resolution screen on
// a big one: each of its pixels becomes a factor x factor block. A host then
// gets crisp blocks whose colour survives 4:2:0 chroma subsampling.
#pragma once

#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// Writes (width * factor) x (height * factor) words to target, targetPitch
// words apart, from width x height words of source, sourcePitch words apart.
// Target pixel (x, y) is source pixel (x / factor, y / factor). factor >= 1;
// the two buffers must not overlap. By the kernels' scaleUp: each source
// row widened once and copied to the factor - 1 rows below it.
void scaleUpNearest(const std::uint32_t* source, int width, int height, int sourcePitch, int factor,
                    std::uint32_t* target, int targetPitch, const PixelKernels& kernels = pixelKernels());

// The same, one target pixel at a time: the plain rule.
void scaleUpNearestReference(const std::uint32_t* source, int width, int height, int sourcePitch, int factor,
                             std::uint32_t* target, int targetPitch);

}  // namespace trevo
