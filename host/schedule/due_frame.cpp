// The due-frame rule.
#include "host/schedule/due_frame.h"

#include <algorithm>

#include "host/audio/audio_record.h"

namespace trevo {

std::int64_t lastFrame(std::int64_t end, FrameRate rate)
{
  return std::max<std::int64_t>(0, frameCount(end, rate) - 1);
}

std::int64_t dueFrame(std::int64_t position, FrameRate rate, const DueFrameLimits& limits)
{
  std::int64_t due = frameAtSample(position, rate);
  if (limits.end) return std::min(due, lastFrame(*limits.end, rate));
  if (limits.decoded && due > limits.shown) {
    const std::int64_t whole = *limits.decoded - kRecordSamples;
    // The last frame whose record lies inside what is decoded.
    const std::int64_t complete = whole < 0 ? -1 : frameAtSample(whole, rate);
    due = std::max(limits.shown, std::min(due, complete));
  }
  return due;
}

}  // namespace trevo
