// The live picture: the texture and the frame the module draws into.
#include "host/play/canvas.h"

#include <algorithm>
#include <string>

#include "host/pixels/fade.h"

namespace trevo {

// Runs before the members are destroyed, so a texture still locked is unlocked while it exists.
Canvas::~Canvas()
{
  unlock();
}

// Exact matches on SDL's renderer names; with any other name, fit settles on HandOver::Copy.
bool Canvas::keepsLockedMemory(std::string_view rendererName)
{
  return rendererName == "software" || rendererName == "opengl" || rendererName == "opengles2";
}

bool Canvas::fit(SDL_Renderer* renderer, int pixelSize)
{
  int outWidth = 0;
  int outHeight = 0;
  if (SDL_GetRendererOutputSize(renderer, &outWidth, &outHeight) != 0) sdl::fail("window size");
  // Rounded up so that the enlarged texture covers the output: 1001 pixels at pixel size 4 give
  // 251 columns, drawn 1004 wide. An output of size 0 still gives a 1 x 1 texture.
  const int width = std::max(1, (outWidth + pixelSize - 1) / pixelSize);
  const int height = std::max(1, (outHeight + pixelSize - 1) / pixelSize);
  if (texture_ && width == width_ && height == height_) return false;
  // Must come before the reset: unlocking needs the old texture, and a locked_ left over would
  // make frame() return its memory.
  unlock();
  texture_.reset();
  texture_.reset(SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, width, height));
  if (!texture_) sdl::fail("window texture " + std::to_string(width) + "x" + std::to_string(height));
  SDL_SetTextureScaleMode(texture_.get(), SDL_ScaleModeNearest);
  width_ = width;
  height_ = height;
  scale_ = pixelSize;

  SDL_RendererInfo info{};
  const bool keeps = SDL_GetRendererInfo(renderer, &info) == 0 && keepsLockedMemory(info.name);
  handOver_ = preferred_ == HandOver::Unlock && keeps ? HandOver::Unlock : HandOver::Copy;
  if (handOver_ == HandOver::Copy) {
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  } else {
    pixels_ = {};
    // frame() locks the new texture with the size set above. It is cleared because a fresh lock
    // promises no particular contents, and the module adds to what is there.
    const Frame black = frame();
    clearPixels(black.pixels, black.width, black.height, black.pitch);
  }
  upload();
  return true;
}

Canvas::Frame Canvas::frame()
{
  if (handOver_ == HandOver::Copy) return {pixels_.data(), width_, height_, width_};
  // Locks once; later calls return the same memory until upload() or unlock() ends the lock.
  if (!locked_.pixels) {
    void* pixels = nullptr;
    int pitchBytes = 0;
    if (SDL_LockTexture(texture_.get(), nullptr, &pixels, &pitchBytes) != 0) sdl::fail("locking the window texture");
    if (pitchBytes % 4 != 0)
      throw Error("the window texture's rows are " + std::to_string(pitchBytes) + " bytes apart, not whole pixels");
    locked_ = {static_cast<std::uint32_t*>(pixels), width_, height_, pitchBytes / 4};
  }
  return locked_;
}

// A composed frame must be width_ x height_ words with no gap between rows, since the pitch passed
// is width_ * 4 bytes.
void Canvas::upload(const std::uint32_t* shown)
{
  if (handOver_ == HandOver::Unlock) {
    if (shown) throw Error("a composed frame to show needs the canvas's own buffer (HandOver::Copy)");
    unlock();
  } else if (SDL_UpdateTexture(texture_.get(), nullptr, shown ? shown : pixels_.data(), width_ * 4) != 0) {
    sdl::fail("texture upload");
  }
}

void Canvas::unlock() noexcept
{
  // The pointer doubles as the locked flag, so a repeated call does nothing.
  if (!locked_.pixels) return;
  SDL_UnlockTexture(texture_.get());
  locked_ = {};
}

void Canvas::draw(SDL_Renderer* renderer) const
{
  const SDL_Rect target{0, 0, width_ * scale_, height_ * scale_};
  SDL_RenderClear(renderer);
  if (SDL_RenderCopy(renderer, texture_.get(), nullptr, &target) != 0) sdl::fail("drawing the window");
}

}  // namespace trevo
