// A colour for the light (the artist's, or the picture's own) that keeps
// the module's brightness: each pixel's white part (its smallest channel)
// stays white, and its coloured part takes the tint's hue, so that its
// brightest channel, and with it how the light reads, is as the module drew
// it. Black stays black, white stays white.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/picture/still.h"

namespace trevo {

// light (0x00RRGGBB) in the hue of tint (0x00RRGGBB, not black).
std::uint32_t tintedPixel(std::uint32_t light, std::uint32_t tint);

// Rows of width words from light (pitch words apart) into out (width words
// to a row), each as tintedPixel.
void tintLight(const std::uint32_t* light, int pitch, int width, int height, std::uint32_t tint, std::uint32_t* out);

// The picture's strongest colour: its pixels' mean, each weighted by how
// coloured and how bright it is, so that greys and shadows count little.
// White for a picture without colour.
std::uint32_t dominantColour(const Still& picture);

// "#RRGGBB" or "RRGGBB"; none for anything else or for black.
std::optional<std::uint32_t> parseColour(const std::string& text);

}  // namespace trevo
