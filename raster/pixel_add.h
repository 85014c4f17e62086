// Pixel arithmetic shared by the writers and their plain reference: the
// per-channel saturating add and the 32-bit pixel addressing.
#pragma once

#include <cstddef>
#include <cstdint>

// Adds colour to pixel channel by channel (blue 0-7, green 8-15, red 16-23),
// each sum held at 255; no carry between channels; bits 24-31 of both inputs
// are ignored and come out 0.
inline std::uint32_t SaturatingAdd(std::uint32_t pixel, std::uint32_t colour)
{
  std::uint32_t blue = (pixel & 0xFFu) + (colour & 0xFFu);
  std::uint32_t green = ((pixel >> 8) & 0xFFu) + ((colour >> 8) & 0xFFu);
  std::uint32_t red = ((pixel >> 16) & 0xFFu) + ((colour >> 16) & 0xFFu);
  blue = blue > 255u ? 255u : blue;
  green = green > 255u ? 255u : green;
  red = red > 255u ? 255u : red;
  return blue | green << 8 | red << 16;
}

// Packs channels as ((red * 256 + green) * 256 + blue) modulo 2^32, without
// clamping: the excess of one channel carries into the next on purpose, and
// past red into bits 24-31, which the add ignores. Unsigned, so that the wrap
// is defined.
inline std::uint32_t PackRgb(std::int32_t red, std::int32_t green, std::int32_t blue)
{
  return (static_cast<std::uint32_t>(red) * 256u + static_cast<std::uint32_t>(green)) * 256u +
         static_cast<std::uint32_t>(blue);
}

// Word index of pixel (column, row): row * pitch + column in signed 32-bit
// arithmetic, as on the 32-bit host; done unsigned so that a wrap is defined.
inline std::ptrdiff_t PixelIndex(std::int32_t column, std::int32_t row, std::int32_t pitch)
{
  const std::uint32_t index = static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(pitch) +
                              static_cast<std::uint32_t>(column);
  return static_cast<std::int32_t>(index);
}
