// The host's buffer that the module draws into, and the streaming texture
// it is shown from. The module adds light, so the buffer is ours and kept
// between frames for trails. Both follow the renderer's output size, which
// is the window's size in pixels (more than its size in screen units on a
// HiDPI display), divided by the pixel size.
#pragma once

#include <cstdint>
#include <vector>

#include "host/play/sdl_handles.h"

namespace trevo {

class Canvas {
 public:
  // Returns true when the size changed (the buffer then starts black).
  bool fit(SDL_Renderer* renderer, int pixelSize);

  std::uint32_t* pixels() noexcept { return pixels_.data(); }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

  // Hands the buffer to the texture; frame: what to show instead (the
  // buffer composed with a picture and a text), at its size.
  void upload(const std::uint32_t* frame = nullptr);

  // Draws the texture from the output's top left corner, enlarged; a part
  // of the last pixel column or row may fall outside the output.
  void draw(SDL_Renderer* renderer) const;

 private:
  sdl::Texture texture_;
  std::vector<std::uint32_t> pixels_;
  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
};

}  // namespace trevo
