// What a host does to its buffer before the module adds a frame's light:
// clear it to black, or keep the last frame faded so that light leaves
// trails. Both touch only the frame's columns, row by row, so a buffer with
// a wider pitch keeps whatever lies beyond them. The fade has a plain
// reference and SIMD paths that give the same words; the fastest the
// processor runs is chosen once, at first use.
#pragma once

#include <cstdint>

#include "host/common/simd_path.h"

namespace trevo {

// Sets the frame to 0.
void clearPixels(std::uint32_t* pixels, int width, int height, int pitch);

// The fixed-point factor for a fade by f (0 < f < 1): floor(f * 65536),
// below 65536.
std::uint32_t fadeFactor(float f);

// Multiplies every channel byte by factor / 65536, rounding down, so light
// always fades out: at f = 0.9, 255 becomes 229 and 1 becomes 0. Bits 24-31
// become 0 as well. factor must be below 65536, as fadeFactor gives; the
// path one that simdPathRuns accepts.
void fadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor, SimdPath path);

// Fades on the fastest path this processor runs.
void fadePixels(std::uint32_t* pixels, int width, int height, int pitch, std::uint32_t factor);

}  // namespace trevo
