// The picture of trevo play: a streaming texture of the window's size in
// pixels divided by the pixel size, and the frame the module draws into,
// kept from one frame to the next for trails.
//
// Where the renderer keeps a locked texture's memory from one lock to the
// next (SDL's software, OpenGL and OpenGL ES 2 renderers all lock their own
// copy of the texture), the frame is that memory: the fade or clear and the
// module work in place, and handing the frame over is the unlock, with no
// copy of ours. SDL promises no such thing in general (a lock may give
// memory that is write-only), so any other renderer gets a buffer of ours,
// copied into the texture on hand-over as SDL_UpdateTexture does.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "host/play/sdl_handles.h"

namespace trevo {

class Canvas {
 public:
  // The frame to draw into: width x height words 0x00RRGGBB, pitch words
  // from one row to the next.
  struct Frame {
    std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;
  };

  enum class HandOver { Unlock, Copy };

  // Copy forces a buffer of ours on every renderer (to compare the two).
  explicit Canvas(HandOver preferred = HandOver::Unlock) : preferred_(preferred) {}
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  // Follows the renderer's output size. Returns true when the size changed:
  // the frame then starts black.
  bool fit(SDL_Renderer* renderer, int pixelSize);

  // The frame, locked in the texture until upload in the Unlock hand-over.
  // Calls before an upload give the same frame.
  Frame frame();

  // Hands the frame to SDL for the next draw. shown: width x height words
  // to show instead of the frame (a picture composed with it), in the Copy
  // hand-over only.
  void upload(const std::uint32_t* shown = nullptr);

  // Draws the texture from the output's top left corner, enlarged; a part
  // of the last pixel column or row may fall outside the output.
  void draw(SDL_Renderer* renderer) const;

  HandOver handOver() const noexcept { return handOver_; }
  int width() const noexcept { return width_; }
  int height() const noexcept { return height_; }

  // True for the renderers (SDL_RendererInfo::name) whose locked textures
  // keep their memory between locks.
  static bool keepsLockedMemory(std::string_view rendererName);

 private:
  void unlock() noexcept;

  HandOver preferred_;
  HandOver handOver_ = HandOver::Copy;
  sdl::Texture texture_;
  std::vector<std::uint32_t> pixels_;  // the Copy hand-over's frame
  Frame locked_;                       // pixels null when not locked
  int width_ = 0;
  int height_ = 0;
  int scale_ = 1;
};

}  // namespace trevo
