// The plain writers (see reference_writers.h).
#include "raster/reference_writers.h"

#include "math/truncate.h"
#include "raster/frame_target.h"

void DrawSpriteReference(std::int32_t centreColumn, std::int32_t centreRow, float size,
                         const std::uint32_t* image)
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
      AddPixel(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row),
               image[rowBase + (columnPos >> 6)]);
    }
  }
}

void SplatPointReference(float x, float y, float red, float green, float blue)
{
  const double right = static_cast<double>(frameTarget.width) - 2.0;
  const double bottom = static_cast<double>(frameTarget.height) - 2.0;
  if (!(x >= 2.0f) || !(y >= 2.0f) || !(static_cast<double>(x) <= right) ||
      !(static_cast<double>(y) <= bottom)) {
    return;
  }
  const std::int32_t ix = TruncToInt(static_cast<double>(x));
  const std::int32_t iy = TruncToInt(static_cast<double>(y));
  const double fx = static_cast<double>(x) - ix;
  const double fy = static_cast<double>(y) - iy;
  const float w00 = static_cast<float>((1.0 - fx) * (1.0 - fy));
  const float w10 = static_cast<float>(fx * (1.0 - fy));
  const float w01 = static_cast<float>((1.0 - fx) * fy);
  const float w11 = static_cast<float>(fx * fy);
  const auto share = [](float weight, float channel) {
    return TruncToInt(static_cast<double>(weight) * static_cast<double>(channel));
  };
  AddPixelRgb(ix, iy, share(w00, red), share(w00, green), share(w00, blue));
  AddPixelRgb(ix + 1, iy, share(w10, red), share(w10, green), share(w10, blue));
  AddPixelRgb(ix, iy + 1, share(w01, red), share(w01, green), share(w01, blue));
  AddPixelRgb(ix + 1, iy + 1, share(w11, red), share(w11, green), share(w11, blue));
}
