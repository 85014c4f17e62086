// The light on the picture: each output pixel is the picture's pixel plus
// the module's light, channel by channel, held at 255, by the module's own
// rule (saturatingAdd), so that drawing on a light buffer and adding it
// gives what the module would have drawn onto the picture itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/pixels/pixel_kernels.h"

namespace trevo {

// out[i] = saturatingAdd(picture[i], light[i]) for count words, by the
// kernels' addLight (SSE2: 16 bytes at a time); out may be light or picture.
void addLight(const std::uint32_t* picture, const std::uint32_t* light, std::uint32_t* out, std::size_t count,
              const PixelKernels& kernels = pixelKernels());

// The plain rule, a word at a time: what every path must equal.
void addLightReference(const std::uint32_t* picture, const std::uint32_t* light, std::uint32_t* out, std::size_t count);

}  // namespace trevo
