// The followed audio.
#include "host/obs/followed_audio.h"

#include <chrono>

#include "host/common/frame_timing.h"

namespace trevo {
namespace {

AudioClock::Clock::time_point asTimePoint(ObsTime time)
{
  return AudioClock::Clock::time_point(std::chrono::duration_cast<AudioClock::Clock::duration>(
      std::chrono::nanoseconds(static_cast<std::int64_t>(time))));
}

}  // namespace

FollowedAudio::FollowedAudio() : ring_(2 * kWorkingRate) {}

void FollowedAudio::push(const float* const* planes, int channels, int rate, int frames, ObsTime timestamp, bool muted)
{
  if (frames <= 0 || rate <= 0) return;
  left_.clear();
  right_.clear();
  converter_.convert(planes, channels, rate, frames, left_, right_);
  if (muted) {
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
  }
  // The newest working sample out of the converter is its filter's delay
  // older than the block's end.
  constexpr ObsTime kNanos = 1'000'000'000;
  const ObsTime blockNanos = static_cast<ObsTime>(frames) * kNanos / static_cast<ObsTime>(rate);
  const ObsTime delayNanos = static_cast<ObsTime>(converter_.delay()) * kNanos / ObsTime{kWorkingRate};
  const ObsTime end = timestamp + blockNanos - std::min(delayNanos, timestamp + blockNanos);
  const std::lock_guard lock(mutex_);
  ring_.append(left_, right_);
  // Held back by one delivery, as capture is: the stretch then slides on
  // with the frames' times instead of jumping at each block.
  if (!clock_) clock_.emplace(static_cast<std::int64_t>(left_.size()), kWorkingRate);
  clock_->noteCallback(ring_.end(), asTimePoint(end));
  lastEnd_ = end;
}

void FollowedAudio::newest(ObsTime time, std::span<float> left, std::span<float> right)
{
  const std::lock_guard lock(mutex_);
  if (!clock_ || time > lastEnd_ + kStaleAfter) {
    ring_.copy(ring_.end(), left, right);  // nothing held from there on: silence
    return;
  }
  const std::int64_t end = clock_->position(asTimePoint(time));
  ring_.copy(end - static_cast<std::int64_t>(left.size()), left, right);
}

void FollowedAudio::reset()
{
  {
    const std::lock_guard lock(mutex_);
    ring_ = SampleRing(ring_.capacity());
    clock_.reset();
    lastEnd_ = 0;
  }
  converter_.reset();
}

std::int64_t FollowedAudio::received()
{
  const std::lock_guard lock(mutex_);
  return ring_.end();
}

}  // namespace trevo
