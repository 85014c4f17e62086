// What the live window's statistics show (key i): frames shown per second,
// frames dropped, the A/V error and the module's time per frame, measured
// over the last second.
#pragma once

#include <cstdint>
#include <string>

#include "host/common/frame_timing.h"

namespace trevo {

class PlayStats {
 public:
  explicit PlayStats(FrameRate rate);

  // A frame was shown at `wall` seconds; `position` is the stream sample the
  // picture stands for at that moment (audio position less the A/V offset).
  void shown(double wall, std::int64_t frame, std::int64_t position);
  // Frames rendered so far and the module's time for them, in seconds.
  void moduleTotals(std::int64_t frames, double seconds);
  void dropped(std::int64_t frames) { dropped_ += frames; }
  // Starts counting afresh at `wall` seconds (after a pause), so that the
  // rate is not spread over the time nothing was shown.
  void restart(double wall);

  // "29.9 fps, 0 dropped, A/V +12 ms, module 2.1 ms/frame", from the last
  // full second (before the first: from what there is).
  std::string summary() const;

  std::int64_t droppedTotal() const noexcept { return dropped_; }

 private:
  struct Window {
    double start = 0;
    std::int64_t frames = 0;
    double errorSum = 0;  // seconds
    std::int64_t moduleFrames = 0;
    double moduleSeconds = 0;
  };

  FrameRate rate_;
  Window current_, last_;
  bool haveLast_ = false;
  double lastWall_ = 0;
  std::int64_t dropped_ = 0;
  std::int64_t moduleFramesTotal_ = 0;
  double moduleSecondsTotal_ = 0;
  std::int64_t moduleFramesMark_ = 0;
  double moduleSecondsMark_ = 0;
};

}  // namespace trevo
