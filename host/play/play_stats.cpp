// The live statistics.
#include "host/play/play_stats.h"

#include <cstdio>

namespace trevo {

PlayStats::PlayStats(FrameRate rate) : rate_(rate) {}

void PlayStats::shown(double wall, std::int64_t frame, std::int64_t position)
{
  if (wall - current_.start >= 1.0) {
    current_.moduleFrames = moduleFramesTotal_ - moduleFramesMark_;
    current_.moduleSeconds = moduleSecondsTotal_ - moduleSecondsMark_;
    moduleFramesMark_ = moduleFramesTotal_;
    moduleSecondsMark_ = moduleSecondsTotal_;
    last_ = current_;
    last_.start = wall - current_.start;  // now the window's length
    haveLast_ = true;
    current_ = Window{wall};
  }
  lastWall_ = wall;
  ++current_.frames;
  current_.errorSum += static_cast<double>(position - frameStartSample(frame, rate_)) / kWorkingRate;
}

void PlayStats::restart(double wall)
{
  current_ = Window{wall};
  haveLast_ = false;
  lastWall_ = wall;
  moduleFramesMark_ = moduleFramesTotal_;
  moduleSecondsMark_ = moduleSecondsTotal_;
}

void PlayStats::moduleTotals(std::int64_t frames, double seconds)
{
  moduleFramesTotal_ = frames;
  moduleSecondsTotal_ = seconds;
}

std::string PlayStats::summary() const
{
  Window w = last_;
  double length = last_.start;
  if (!haveLast_) {
    w = current_;
    w.moduleFrames = moduleFramesTotal_ - moduleFramesMark_;
    w.moduleSeconds = moduleSecondsTotal_ - moduleSecondsMark_;
    length = lastWall_ - current_.start;
  }
  const double fps = length > 0 ? static_cast<double>(w.frames) / length : 0;
  const double error = w.frames > 0 ? 1000 * w.errorSum / static_cast<double>(w.frames) : 0;
  const double module = w.moduleFrames > 0 ? 1000 * w.moduleSeconds / static_cast<double>(w.moduleFrames) : 0;
  char text[160];
  std::snprintf(text, sizeof text, "%.1f fps, %lld dropped, A/V %+.0f ms, module %.1f ms/frame", fps,
                static_cast<long long>(dropped_), error, module);
  return text;
}

}  // namespace trevo
