// The module's words as the bytes a canvas takes: 0x00RRGGBB words are the
// bytes B, G, R, 0 in memory, and a canvas wants R, G, B, A with A opaque
// (the module leaves 0 there, which would be transparent).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// One word, the plain rule.
constexpr std::uint32_t rgbaWord(std::uint32_t word) noexcept
{
  return 0xFF000000u | (word & 0xFFu) << 16 | (word & 0xFF00u) | (word >> 16 & 0xFFu);
}

// The canvas bytes of `count` words into rgba and, with clear, the words
// set to 0 (the black the next frame starts from) in the same pass over
// them: one read of the frame instead of two. Without (trails: the next
// frame fades this one), the words stay.
void toRgbaReference(std::uint32_t* words, std::uint32_t* rgba, std::size_t count, bool clear) noexcept;

// The same by the kernels' toRgba (wasm SIMD: four words at a time with
// one byte shuffle).
void toRgba(std::uint32_t* words, std::uint32_t* rgba, std::size_t count, bool clear,
            const PixelKernels& kernels = pixelKernels()) noexcept;

}  // namespace trevo
