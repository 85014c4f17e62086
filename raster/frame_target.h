// The frame target: the host's buffer that the current render call draws
// into, and the additive writers that put light into it.
//
// Pixel format, the same for the buffer, for colours and for images: one
// 32-bit word 0x00RRGGBB (blue in bits 0-7, green 8-15, red 16-23). Bits
// 24-31 are ignored when read; every pixel a writer visits is written back
// with 0 there. Every write is a per-channel saturating add: nothing here
// clears, copies or blends.
#pragma once

#include <cstdint>

// The current target. Pixel (column, row) is word row * pitch + column, the
// pitch counted in pixels and the offset computed in the width of a pointer.
// Columns 0 to width - 1 and rows 0 to height - 1 are drawable; halfWidth and
// halfHeight are width >> 1 and height >> 1 (arithmetic shifts), kept for the
// renderer's screen centre.
struct FrameTarget {
  std::uint32_t* pixels;
  std::int32_t width;
  std::int32_t height;
  std::int32_t halfHeight;
  std::int32_t halfWidth;
  std::int32_t pitch;
};

// The module's one target. Zero at load, so a writer called before any
// SetTarget draws nothing.
extern FrameTarget frameTarget;

// Records the buffer of this render call. Tests nothing: that the buffer holds
// height rows of pitch pixels is the caller's guarantee.
void SetTarget(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch);

// Saturating add of a packed colour to one pixel; positions outside the
// target are skipped without reading or writing.
void AddPixel(std::int32_t column, std::int32_t row, std::uint32_t colour);

// Packs the channels as ((red * 256 + green) * 256 + blue) mod 2^32, without
// clamping (a blue of 300 adds 44 to blue and 1 to green), then AddPixel.
void AddPixelRgb(std::int32_t column, std::int32_t row, std::int32_t red, std::int32_t green, std::int32_t blue);

// Spreads the colour over the 2 x 2 pixels at and after (x, y) with bilinear
// weights, each share truncated on its own. Draws nothing for x < 2, y < 2,
// x > width - 2, y > height - 2 or a coordinate that is not a number.
void SplatPoint(float x, float y, float red, float green, float blue);

// A 64 x 64 image of texels in the pixel format, row-major from the top left.
inline constexpr int kSpriteSide = 64;

// Adds the image scaled to size x size pixels (point-sampled, no per-pixel
// multiply or divide), its top-left at trunc(centre - size / 2). A size that
// is not above 0, not finite, or 2^31 or more draws nothing.
void DrawSprite(std::int32_t centreColumn, std::int32_t centreRow, float size, const std::uint32_t* image);
