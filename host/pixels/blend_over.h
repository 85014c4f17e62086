// Text over the frame: Cairo's premultiplied words 0xAARRGGBB laid over
// the frame's 0x00RRGGBB, each channel the text's plus the frame's times
// what the text's alpha leaves of it, rounded and held at 255.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// One pixel: the plain rule. Alpha 0 leaves the frame's word as it was.
std::uint32_t blendOver(std::uint32_t frame, std::uint32_t text);

// frame[i] = blendOver(frame[i], text[i]) for count words, by the kernels'
// blendOver.
void blendOverRow(std::uint32_t* frame, const std::uint32_t* text, std::size_t count,
                  const PixelKernels& kernels = pixelKernels());

// The same by the plain rule (no level has code of its own yet).
void blendOverRowReference(std::uint32_t* frame, const std::uint32_t* text, std::size_t count);

}  // namespace trevo
