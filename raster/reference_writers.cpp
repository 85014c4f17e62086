// The plain writers (see reference_writers.h).
#include "raster/reference_writers.h"

#include "math/truncate.h"
#include "raster/frame_target.h"
#include "raster/pixel_add.h"

void DrawSpriteReference(std::int32_t centreColumn, std::int32_t centreRow, float size, const std::uint32_t* image)
{
  const double s = size;
  // NaN, infinity and sizes from 2^31 on would keep the counters below s for
  // ever: nothing is drawn. The test precedes the division.
  if (!(s > 0.0) || !(s < 2147483648.0)) {
    return;
  }
  const double half = s * 0.5;
  const std::int64_t x0 = TruncToInt(centreColumn - half);
  const std::int64_t y0 = TruncToInt(centreRow - half);
  const std::int32_t step = TruncToInt(4096.0 / s);

  std::int32_t rowPos = 0;  // i * step, in 1/64 texel
  for (std::int64_t i = 0; static_cast<double>(i) < s; ++i, rowPos += step) {
    const std::int32_t rowBase = rowPos & ~63;  // texel row * 64
    std::int32_t columnPos = 0;                 // j * step
    for (std::int64_t j = 0; static_cast<double>(j) < s; ++j, columnPos += step) {
      const std::int64_t column = x0 + j;
      const std::int64_t row = y0 + i;
      if (column < 0 || column >= frameTarget.width || row < 0 || row >= frameTarget.height) {
        continue;
      }
      AddPixel(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row), image[rowBase + (columnPos >> 6)]);
    }
  }
}

void SplatPointReference(float x, float y, float red, float green, float blue)
{
  SplatBlock block;
  if (!PlaceSplat(x, y, frameTarget.width, frameTarget.height, block)) {
    return;
  }
  const auto add = [&](std::int32_t column, std::int32_t row, float weight) {
    AddPixelRgb(column, row, SplatShare(weight, red), SplatShare(weight, green), SplatShare(weight, blue));
  };
  add(block.column, block.row, block.w00);
  add(block.column + 1, block.row, block.w10);
  add(block.column, block.row + 1, block.w01);
  add(block.column + 1, block.row + 1, block.w11);
}
