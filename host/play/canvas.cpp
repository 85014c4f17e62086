// The window's buffer and texture.
#include "host/play/canvas.h"

#include <algorithm>
#include <string>

namespace trevo {

bool Canvas::fit(SDL_Renderer* renderer, int pixelSize)
{
  int outWidth = 0;
  int outHeight = 0;
  if (SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight) != 0) sdl::fail("window size");
  const int width = std::max(1, (outWidth + pixelSize - 1) / pixelSize);
  const int height = std::max(1, (outHeight + pixelSize - 1) / pixelSize);
  if (texture_ && width == width_ && height == height_) return false;
  texture_.reset();
  texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height));
  if (!texture_) sdl::fail("window texture " + std::to_string(width) + "x" + std::to_string(height));
  SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
  width_ = width;
  height_ = height;
  scale_ = pixelSize;
  pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  return true;
}

void Canvas::upload(const std::uint32_t* frame)
{
  if (SDL_UpdateTexture(texture_.get(), nullptr, frame != nullptr ? frame : pixels_.data(), width_ * 4) != 0) {
    sdl::fail("texture upload");
  }
}

void Canvas::draw(SDL_Renderer* renderer) const
{
  const SDL_Rect target{0, 0, width_ * scale_, height_ * scale_};
  SDL_RenderClear(renderer);
  if (SDL_RenderCopy(renderer, texture_.get(), nullptr, &target) != 0) sdl::fail("drawing the window");
}

}  // namespace trevo
