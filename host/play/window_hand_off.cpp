// The frames of trevo play, from the Visualiser to the window's texture.
#include "host/play/window_hand_off.h"

#include <utility>

namespace trevo {

WindowHandOff::WindowHandOff(Visualiser& visualiser, const LayerOptions& layers,
                             const std::optional<std::filesystem::path>& coverOf, Tags tags)
    : visualiser_(visualiser),
      options_(layers),
      coverOf_(coverOf),
      tags_(std::move(tags)),
      canvas_(layers.any() ? Canvas::HandOver::Copy : Canvas::HandOver::Unlock)
{}

bool WindowHandOff::fit(SDL_Renderer* renderer, int pixelSize)
{
  if (!canvas_.fit(renderer, pixelSize)) return false;
  if (options_.any()) {
    layers_.emplace(options_, canvas_.width(), canvas_.height(), coverOf_);
    layers_->setTags(tags_);
  }
  return true;
}

void WindowHandOff::render(std::span<const float> left, std::span<const float> right)
{
  const Canvas::Frame f = canvas_.frame();
  visualiser_.render(f.pixels, f.width, f.height, f.pitch, left, right);
}

void WindowHandOff::upload()
{
  canvas_.upload(layers_ ? layers_->compose(canvas_.frame().pixels, canvas_.width()) : nullptr);
}

}  // namespace trevo
