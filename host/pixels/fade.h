// What a host does to its buffer before the module adds a frame's light:
// clear it to black, or keep the last frame faded so that light leaves
// trails. Both touch only the frame's columns, row by row, so a buffer with
// a wider pitch keeps whatever lies beyond them. The fade has SIMD paths
// (fade_sse2.cpp, fade_avx2.cpp, fade_avx512.cpp) that give fadeReference's
// words; pixel_kernels.h chooses among them.
#pragma once

#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// Sets the frame to 0.
void clearPixels(std::uint32_t* pixels, int width, int height, int pitch);

// The fixed-point factor for a fade by f (0 < f < 1): floor(f * 65536),
// below 65536.
std::uint32_t fadeFactor(float f);

// The plain rule on count words: every channel byte times factor / 65536,
// rounding down, so light always fades out: at f = 0.9, 255 becomes 229
// and 1 becomes 0. Bits 24-31 become 0 as well. factor must be below 65536,
// as fadeFactor gives.
void fadeReference(std::uint32_t* words, int count, std::uint32_t factor);

// Fades every row of the frame as fadeReference, by the kernels' fade.
void fadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor,
                const PixelKernels& kernels = pixelKernels());

}  // namespace trevo
