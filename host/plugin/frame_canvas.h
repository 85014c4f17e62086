// The picture a plug-in draws into. The module draws each frame over the
// last one (trails fade what is there), so the picture stays with the
// plug-in between frames and is copied out into whatever buffer the player
// hands over, at that buffer's stride.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace trevo {

class FrameCanvas {
 public:
  // A new size starts from black; the same size keeps the picture.
  void resize(int width, int height);

  // width x height words 0x00RRGGBB, width words apart.
  std::uint32_t* pixels() noexcept { return pixels_.data(); }
  const std::uint32_t* pixels() const noexcept { return pixels_.data(); }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }
  bool empty() const noexcept { return pixels_.empty(); }

  // The picture into a plane of 4-byte pixels (RV32, BGRx, ...), stride
  // bytes from row to row.
  void copyTo(std::uint8_t* plane, std::ptrdiff_t stride) const;

 private:
  std::vector<std::uint32_t> pixels_;
  int width_ = 0, height_ = 0;
};

}  // namespace trevo
