// Which module frames a display frame draws, for a host whose display
// keeps the time (OBS's canvas), not a sound clock. The module moves one
// step per render call, so its pace is the animation rate, not the
// display's: at a 60 fps canvas and 30 fps animation every second canvas
// frame draws one, and at 24 fps some draw two. Frames are placed by time
// on the display's clock (module frame k at k / rate after the first
// display frame), in exact integers, so a display that lags and skips
// frames still keeps the pace.
#pragma once

#include <cstdint>
#include <optional>

#include "host/common/frame_timing.h"
#include "host/schedule/frame_scheduler.h"

namespace trevo {

// A canvas frame draws at most kMaxCatchUp module frames; older ones are
// skipped (the animation is then that many steps behind), as in trevo play.

struct PacedFrames {
  std::int64_t first = 0;    // the first module frame to draw
  int count = 0;             // how many, in order from first
  std::int64_t skipped = 0;  // frames before first that are not drawn
};

class FramePacer {
 public:
  // animation: the module's rate; none: one module frame per canvas frame.
  FramePacer(FrameRate canvas, std::optional<FrameRate> animation);

  // The canvas frame shown at `nanos` (OBS's video frame time): the module
  // frames that are due by then and not yet drawn. The first call is frame
  // 0 of both.
  PacedFrames advance(std::uint64_t nanos);

  // Module frame k's time on OBS's clock: the time its audio is taken at.
  std::uint64_t frameTime(std::int64_t frame) const;

  FrameRate canvas() const noexcept { return canvas_; }
  std::optional<FrameRate> animation() const noexcept { return animation_; }
  // The module's frame rate: the animation's, or the canvas's.
  FrameRate rate() const noexcept { return animation_.value_or(canvas_); }

 private:
  FrameRate canvas_;
  std::optional<FrameRate> animation_;
  std::optional<std::uint64_t> origin_;  // the first canvas frame's time
  std::int64_t next_ = 0;                // the next module frame to draw
};

}  // namespace trevo
