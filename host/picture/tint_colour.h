// Where the light's tint (host/pixels/light_tint.h) comes from: the
// artist's colour as text, or the picture's own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/picture/still.h"

namespace trevo {

// The picture's strongest colour: its pixels' mean, each weighted by how
// coloured and how bright it is, so that greys and shadows count little.
// White for a picture without colour.
std::uint32_t dominantColour(const Still& picture);

// "#RRGGBB" or "RRGGBB"; none for anything else or for black.
std::optional<std::uint32_t> parseColour(const std::string& text);

}  // namespace trevo
