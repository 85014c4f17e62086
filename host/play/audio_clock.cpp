// The device clock.
#include "host/play/audio_clock.h"

#include <algorithm>
#include <cmath>

namespace trevo {

// Estimates the sample being heard from the last callback's count and time. The device's thread
// reports through noteCallback while others ask or pause, so the mutex guards all changing state.
// Each answer is kept as a floor, which stops the position running backwards.
AudioClock::AudioClock(std::int64_t latency, int rate, std::int64_t start)
    : latency_(latency), rate_(rate), handed_(start), floor_(start)
{}

void AudioClock::noteCallback(std::int64_t handed, Clock::time_point when)
{
  const std::lock_guard lock(mutex_);
  handed_ = handed;
  lastCallback_ = when;
}

std::int64_t AudioClock::positionLocked(Clock::time_point now) const
{
  if (paused_) return floor_;
  // At 48000 Hz, latency 2048 and 10000 handed over, 10 ms after the callback gives 7952 + 480 =
  // 8432.
  std::int64_t p = handed_ - latency_;
  if (lastCallback_ && now > *lastCallback_) {
    const double elapsed = std::chrono::duration<double>(now - *lastCallback_).count();
    p += static_cast<std::int64_t>(std::floor(elapsed * rate_));
  }
  return std::max(floor_, std::clamp<std::int64_t>(p, 0, handed_));
}

std::int64_t AudioClock::position(Clock::time_point now)
{
  const std::lock_guard lock(mutex_);
  floor_ = positionLocked(now);
  return floor_;
}

void AudioClock::pause(Clock::time_point now)
{
  const std::lock_guard lock(mutex_);
  // Must precede setting paused_, or positionLocked would return the old floor.
  floor_ = positionLocked(now);
  paused_ = true;
}

void AudioClock::resume()
{
  const std::lock_guard lock(mutex_);
  if (!paused_) return;
  paused_ = false;
  // The last callback was before the pause: counting from it would jump
  // over the paused time.
  lastCallback_.reset();
}

bool AudioClock::paused() const
{
  const std::lock_guard lock(mutex_);
  return paused_;
}

std::int64_t AudioClock::handed() const
{
  const std::lock_guard lock(mutex_);
  return handed_;
}

}  // namespace trevo
