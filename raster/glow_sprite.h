// GlowSprite: the warm radial glow that the renderer draws at every glow
// particle, built into the module as a constant table.
#pragma once

#include <cstdint>

#include "raster/frame_target.h"

// 64 x 64 texels, 0x00RRGGBB, row-major; centre texel (32, 32).
extern const std::uint32_t GlowSprite[kSpriteSide * kSpriteSide];
