// Light added onto a picture as the module adds it, channel by channel and
// held at 255. The one host header that reaches into the module's raster
// code, so that a host's composited frame keeps the module's rule exactly.
#pragma once

#include <cstdint>

#include "raster/pixel_add.h"

namespace trevo {

// Each of blue, green and red summed and held at 255, with no carry between
// them; bits 24-31 of both inputs are ignored and come out 0.
inline std::uint32_t saturatingAdd(std::uint32_t pixel, std::uint32_t light)
{
  return ::SaturatingAdd(pixel, light);
}

}  // namespace trevo
