// The followed audio.
#include "host/obs/followed_audio.h"

#include <algorithm>

#include "host/common/frame_timing.h"

namespace trevo {
namespace {

constexpr ObsTime kNanos = 1'000'000'000;

ObsTime samplesToNanos(std::int64_t samples, std::int64_t rate)
{
  return static_cast<ObsTime>(samples) * kNanos / static_cast<ObsTime>(rate);
}

ObsTime distance(ObsTime a, ObsTime b)
{
  return a > b ? a - b : b - a;
}

}  // namespace

FollowedAudio::FollowedAudio() : ring_(2 * kWorkingRate) {}

void FollowedAudio::push(const float* const* planes, int channels, int rate, int frames, ObsTime timestamp,
                         ObsTime arrival, bool muted)
{
  if (frames <= 0 || rate <= 0 || channels <= 0) return;
  timestamp = onTheClock(timestamp, samplesToNanos(frames, rate), arrival);
  if (!converter_ || rate != rate_ || channels != channels_) {
    converter_.emplace(rate, std::vector<std::uint64_t>(static_cast<std::size_t>(channels), 0));
    rate_ = rate;
    channels_ = channels;
  }
  // OBS's planes, interleaved as the shared converter takes pushed audio.
  const auto count = static_cast<std::size_t>(frames), width = static_cast<std::size_t>(channels);
  interleaved_.resize(count * width);
  for (std::size_t c = 0; c < width; ++c)
    for (std::size_t i = 0; i < count; ++i) interleaved_[i * width + c] = planes[c][i];
  const WorkingSamples out = converter_->convert(interleaved_.data(), frames);
  if (out.count <= 0) return;
  const auto made = static_cast<std::size_t>(out.count);
  left_.resize(made);
  right_.resize(made);
  splitSides(out.interleaved, made, out.channels, left_.data(), right_.data());
  if (muted) {
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
  }
  // What comes out ends the converter's delay before the block's end.
  const auto held = static_cast<std::int64_t>(made);
  const ObsTime end = timestamp + samplesToNanos(frames, rate);
  const ObsTime span = samplesToNanos(held + converter_->delay(), kWorkingRate);
  const ObsTime time = end - std::min(span, end);
  const std::lock_guard lock(mutex_);
  blocks_.push_back({ring_.end(), held, time});
  ring_.append(left_, right_);
  while (!blocks_.empty() && blocks_.front().start + blocks_.front().count <= ring_.begin()) blocks_.pop_front();
}

ObsTime FollowedAudio::onTheClock(ObsTime timestamp, ObsTime duration, ObsTime arrival)
{
  // Taken as it is where that shows the block: not stale as it arrives,
  // not far ahead.
  if (timestamp + duration + kStaleAfter >= arrival && timestamp < arrival + kOnTheClockWithin) {
    offset_.reset();
    return timestamp;
  }
  // Set again on a jump, and where the moved stamps would leave the block
  // stale as it arrives or far ahead of the clock (the stamps drift).
  const auto moved = [&] { return static_cast<ObsTime>(static_cast<std::int64_t>(timestamp) + *offset_); };
  if (!offset_ || distance(timestamp, stampEnd_) > kStampJump || moved() + duration + kStaleAfter < arrival ||
      moved() > arrival + kOnTheClockWithin) {
    // The block ends as it arrives.
    offset_ = static_cast<std::int64_t>(arrival) - static_cast<std::int64_t>(timestamp + duration);
  }
  stampEnd_ = timestamp + duration;
  return moved();
}

void FollowedAudio::newest(ObsTime time, std::span<float> left, std::span<float> right)
{
  const std::lock_guard lock(mutex_);
  const Block* newestBlock = blocks_.empty() ? nullptr : &blocks_.back();
  const ObsTime newestEnd = newestBlock ? newestBlock->time + samplesToNanos(newestBlock->count, kWorkingRate) : 0;
  if (newestBlock == nullptr || time > newestEnd + kStaleAfter) {
    ring_.copy(ring_.end(), left, right);  // nothing held from there on: silence
    return;
  }
  // Held back by one delivery: the newest block's length.
  const ObsTime hold = samplesToNanos(newestBlock->count, kWorkingRate);
  const ObsTime at = time - std::min(hold, time);
  // The newest block that starts at or before that time places it.
  auto block = std::find_if(blocks_.rbegin(), blocks_.rend(), [&](const Block& b) { return b.time <= at; });
  std::int64_t end = 0;
  if (block == blocks_.rend()) {
    end = blocks_.front().start;  // before all that is held
  } else {
    const auto into = static_cast<std::int64_t>((at - block->time) * kWorkingRate / kNanos);
    end = std::min(block->start + into, ring_.end());
  }
  ring_.copy(end - static_cast<std::int64_t>(left.size()), left, right);
}

}  // namespace trevo
