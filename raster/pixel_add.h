// Pixel arithmetic shared by the writers and their plain references: the
// per-channel saturating add, the pixel addressing, and the placing
// of a bilinear point.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "math/truncate.h"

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

// Word index of pixel (column, row): row * pitch + column in the width of a
// pointer, so that a buffer of 2^31 words or more is addressed as it lies
// (in 32 bits the offset would wrap to before the first pixel). Any index
// below 2^31 is the same as the 32-bit rule's, on every build. Done unsigned
// so that the arithmetic is defined for every argument; the signed operands
// convert to their two's-complement value modulo the pointer width.
inline std::ptrdiff_t PixelIndex(std::int32_t column, std::int32_t row, std::int32_t pitch)
{
  using Offset = std::make_unsigned_t<std::ptrdiff_t>;
  const Offset index = static_cast<Offset>(row) * static_cast<Offset>(pitch) + static_cast<Offset>(column);
  return static_cast<std::ptrdiff_t>(index);
}

// Where a sub-pixel point lands: the top-left pixel of its 2 x 2 block and the
// block's four bilinear weights, each rounded to single precision.
struct SplatBlock {
  std::int32_t column;
  std::int32_t row;
  float w00, w10, w01, w11;  // (column, row), (column + 1, row), (column, row + 1), both + 1
};

// False, and nothing to draw, for x < 2, y < 2, x > width - 2, y > height - 2
// or a coordinate that is not a number (each test is written as "not inside",
// so an unordered comparison refuses too). The bounds go through double so
// that width - 2 cannot overflow. An accepted block lies wholly inside the
// target: 2 <= column and column + 1 <= width - 1, and the same for rows.
inline bool PlaceSplat(float x, float y, std::int32_t width, std::int32_t height, SplatBlock& out)
{
  const double right = static_cast<double>(width) - 2.0;
  const double bottom = static_cast<double>(height) - 2.0;
  if (!(x >= 2.0f) || !(y >= 2.0f) || !(static_cast<double>(x) <= right) || !(static_cast<double>(y) <= bottom)) {
    return false;
  }
  out.column = TruncToInt(static_cast<double>(x));
  out.row = TruncToInt(static_cast<double>(y));
  const double fx = static_cast<double>(x) - out.column;
  const double fy = static_cast<double>(y) - out.row;
  out.w00 = static_cast<float>((1.0 - fx) * (1.0 - fy));
  out.w10 = static_cast<float>(fx * (1.0 - fy));
  out.w01 = static_cast<float>((1.0 - fx) * fy);
  out.w11 = static_cast<float>(fx * fy);
  return true;
}

// One channel's share of one pixel: the product of two single-precision
// values is exact in double, then truncated by the module's rule.
inline std::int32_t SplatShare(float weight, float channel)
{
  return TruncToInt(static_cast<double>(weight) * static_cast<double>(channel));
}
