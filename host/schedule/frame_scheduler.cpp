// The live frame schedule.
#include "host/schedule/frame_scheduler.h"

#include <algorithm>

namespace trevo {

FrameScheduler::FrameScheduler(std::int64_t maxCatchUp) : maxCatchUp_(std::max<std::int64_t>(1, maxCatchUp)) {}

FramePlan FrameScheduler::next(std::int64_t due, std::optional<std::int64_t> holdAt)
{
  if (holdAt && *holdAt > shown_) due = std::min(due, *holdAt);
  FramePlan plan;
  if (due <= shown_) return plan;
  plan.last = due;
  plan.first = std::max(shown_ + 1, due - maxCatchUp_ + 1);
  plan.skipped = plan.first - (shown_ + 1);
  shown_ = due;
  rendered_ += plan.count();
  skipped_ += plan.skipped;
  return plan;
}

}  // namespace trevo
