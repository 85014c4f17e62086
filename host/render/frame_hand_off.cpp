// The frame to the writer.
#include "host/render/frame_hand_off.h"

#include <cstddef>

#include "host/pixels/scale_up.h"

namespace trevo {

FrameHandOff::FrameHandOff(int width, int height, int pixelSize, FrameLayers* layers, bool alpha)
    : width_(width),
      pixelSize_(pixelSize),
      canvasWidth_(width / pixelSize),
      canvasHeight_(height / pixelSize),
      layers_(layers),
      alpha_(alpha),
      canvas_(static_cast<std::size_t>(canvasWidth_) * static_cast<std::size_t>(canvasHeight_), 0)
{
  if (pixelSize > 1) enlarged_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
}

const std::uint32_t* FrameHandOff::enlarged()
{
  if (enlarged_.empty()) return canvas_.data();
  scaleUpNearest(canvas_.data(), canvasWidth_, canvasHeight_, canvasWidth_, pixelSize_, enlarged_.data(), width_);
  return enlarged_.data();
}

void FrameHandOff::handOff(VideoWriter& writer, bool clearsEachFrame)
{
  black_ = false;
  if (layers_) {
    const std::uint32_t* light = enlarged();
    writer.writeVideoFrame(alpha_ ? layers_->composeAlpha(light, width_) : layers_->compose(light, width_), width_);
  } else if (!enlarged_.empty()) {
    // The writer reads the enlarged frame, so the canvas is the visualiser's
    // to clear.
    writer.writeVideoFrame(enlarged(), width_);
  } else if (clearsEachFrame) {
    black_ = writer.writeVideoFrameAndClear(canvas_.data(), width_);
  } else {
    writer.writeVideoFrame(canvas_.data(), width_);
  }
}

}  // namespace trevo
