// Placeholder until the generated table lands.
#include "raster/glow_sprite.h"

const std::uint32_t GlowSprite[kSpriteSide * kSpriteSide] = {};
