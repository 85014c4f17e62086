// The plug-in's picture and its copy into the player's buffers.
#include "host/plugin/frame_canvas.h"

#include <cstring>

namespace trevo {

void FrameCanvas::resize(int width, int height)
{
  if (width == width_ && height == height_ && !pixels_.empty()) return;
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
}

void FrameCanvas::copyTo(std::uint8_t* plane, std::ptrdiff_t stride) const
{
  const auto rowWords = static_cast<std::size_t>(width_);
  for (int row = 0; row < height_; ++row) {
    std::memcpy(plane + row * stride, pixels_.data() + static_cast<std::size_t>(row) * rowWords, rowWords * 4);
  }
}

}  // namespace trevo
