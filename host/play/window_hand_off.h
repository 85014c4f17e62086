// The frame hand-off of trevo play: the Visualiser draws each frame into
// the canvas, which keeps it for trails, and the last frame of a pass goes
// to the window's texture, composed with a picture and a text when asked
// for. The picture and the text are made again whenever the canvas changes
// size.
#pragma once

#include <SDL2/SDL.h>

#include <filesystem>
#include <optional>
#include <span>

#include "host/layers/frame_layers.h"
#include "host/media/sound_format.h"
#include "host/play/canvas.h"
#include "host/visual/visualiser.h"

namespace trevo {

class WindowHandOff {
 public:
  // coverOf: the file whose picture --background cover shows; tags: what
  // the text's placeholders show.
  WindowHandOff(Visualiser& visualiser, const LayerOptions& layers, const std::optional<std::filesystem::path>& coverOf,
                Tags tags);

  // Follows the renderer's output size; true when it changed (the canvas
  // is then black, and the picture and the text are made at the new size).
  bool fit(SDL_Renderer* renderer, int pixelSize);

  // Draws the next frame from its samples.
  void render(std::span<const float> left, std::span<const float> right);
  // Hands the frame drawn last to the texture, with the picture and text.
  void upload();
  // Hands the canvas over as it stands, before any frame is drawn (black).
  void uploadBlank() { canvas_.upload(); }
  void draw(SDL_Renderer* renderer) const { canvas_.draw(renderer); }

 private:
  Visualiser& visualiser_;
  LayerOptions options_;
  std::optional<std::filesystem::path> coverOf_;
  Tags tags_;
  // Under a picture or a text the light stays in a buffer of ours, whose
  // pitch is its width, and what is shown is composed from it.
  Canvas canvas_;
  std::optional<FrameLayers> layers_;
};

}  // namespace trevo
