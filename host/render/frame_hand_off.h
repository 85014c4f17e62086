// A drawn frame on its way out: the module's canvas, enlarged to the
// output's size at a pixel size above 1, composed with the picture and the
// text (or, for editors, the light alone with its alpha), and handed to the
// writer, which converts and encodes it, or writes the one still of a
// snapshot. Where the writer's conversion clears the canvas in its own
// pass, the next draw is told so and skips its own clear.
#pragma once

#include <cstdint>
#include <vector>

#include "host/encode/video_writer.h"
#include "host/layers/frame_layers.h"

namespace trevo {

class FrameHandOff {
 public:
  // Frames of width x height, drawn by the module at width / pixelSize x
  // height / pixelSize. layers, when not null, is composed over every
  // frame and outlives the hand-off; alpha: with layers, their light alone
  // with an alpha channel (FrameLayers::composeAlpha).
  FrameHandOff(int width, int height, int pixelSize, FrameLayers* layers, bool alpha);

  // Where the module draws each frame, canvasWidth() words apart.
  std::uint32_t* canvas() noexcept { return canvas_.data(); }
  int canvasWidth() const noexcept { return canvasWidth_; }
  int canvasHeight() const noexcept { return canvasHeight_; }

  // True when the last hand-off left the canvas black (Visualiser::render's
  // alreadyBlack).
  bool canvasBlack() const noexcept { return black_; }

  // The canvas as drawn, to writer. clearsEachFrame: the next frame starts
  // from black (no trails), so the canvas may be cleared in the writer's
  // conversion; under trails it is kept as drawn.
  void handOff(VideoWriter& writer, bool clearsEachFrame);

 private:
  // The canvas at the output's size.
  const std::uint32_t* enlarged();

  int width_;
  int pixelSize_;
  int canvasWidth_;
  int canvasHeight_;
  FrameLayers* layers_;
  bool alpha_;
  std::vector<std::uint32_t> canvas_;
  std::vector<std::uint32_t> enlarged_;  // at a pixel size above 1
  bool black_ = false;
};

}  // namespace trevo
