// Nearest-neighbour enlargement: each source row is widened once and the
// result copied to the factor - 1 rows below it.
#include "host/pixels/scale_up.h"

#include <algorithm>
#include <cstddef>

namespace trevo {

// With width 2 and factor 3, a source row A B is written as A A A B B B, and that row is then
// copied to the two below it.
void scaleUpNearestRows(const std::uint32_t* source, int width, int height, int sourcePitch, int factor,
                        std::uint32_t* target, int targetPitch)
{
  const auto rowWords = static_cast<std::size_t>(width) * static_cast<std::size_t>(factor);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = source + static_cast<std::ptrdiff_t>(y) * sourcePitch;
    // Source row y starts its block of rows at target row y * factor.
    std::uint32_t* first = target + static_cast<std::ptrdiff_t>(y) * factor * targetPitch;
    std::uint32_t* out = first;
    // fill_n returns the position just after what it wrote, so out moves on by factor words for
    // each source pixel.
    for (int x = 0; x < width; ++x) out = std::fill_n(out, factor, in[x]);
    // Only rowWords are copied, so any words between the row's end and targetPitch are left
    // untouched; with factor 1 nothing is copied.
    for (int r = 1; r < factor; ++r) std::copy_n(first, rowWords, first + static_cast<std::ptrdiff_t>(r) * targetPitch);
  }
}

void scaleUpNearestReference(const std::uint32_t* source, int width, int height, int sourcePitch, int factor,
                             std::uint32_t* target, int targetPitch)
{
  // Whole-number division picks the source pixel: with factor 3, target columns 0 to 2 read column
  // 0 and 3 to 5 read column 1.
  for (int y = 0; y < height * factor; ++y) {
    for (int x = 0; x < width * factor; ++x) {
      target[static_cast<std::ptrdiff_t>(y) * targetPitch + x] =
          source[static_cast<std::ptrdiff_t>(y / factor) * sourcePitch + x / factor];
    }
  }
}

void scaleUpNearest(const std::uint32_t* source, int width, int height, int sourcePitch, int factor,
                    std::uint32_t* target, int targetPitch, const PixelKernels& kernels)
{
  kernels.scaleUp(source, width, height, sourcePitch, factor, target, targetPitch);
}

}  // namespace trevo
