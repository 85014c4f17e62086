// Premultiplied text over the frame.
#include "host/pixels/blend_over.h"

#include <algorithm>

namespace trevo {

std::uint32_t blendOver(std::uint32_t frame, std::uint32_t text)
{
  const std::uint32_t alpha = text >> 24;
  if (alpha == 0) return frame;
  const std::uint32_t keep = 255 - alpha;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const std::uint32_t below = ((frame >> shift) & 0xFFu) * keep;
    // below / 255, rounded, without a division.
    const std::uint32_t kept = (below + 128 + ((below + 128) >> 8)) >> 8;
    out |= std::min<std::uint32_t>(255, ((text >> shift) & 0xFFu) + kept) << shift;
  }
  return out;
}

void blendOverRowReference(std::uint32_t* frame, const std::uint32_t* text, std::size_t count)
{
  for (std::size_t i = 0; i < count; ++i) frame[i] = blendOver(frame[i], text[i]);
}

void blendOverRow(std::uint32_t* frame, const std::uint32_t* text, std::size_t count, const PixelKernels& kernels)
{
  kernels.blendOver(frame, text, count);
}

}  // namespace trevo
