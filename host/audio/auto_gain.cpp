// The track gain, the slow level follower, and the choice between them.
#include "host/audio/auto_gain.h"

#include <algorithm>
#include <cmath>

namespace trevo {
namespace {

double sumOfSquares(std::span<const float> samples)
{
  double sum = 0;
  for (const float s : samples) {
    const double x = std::isnan(s) ? 0.0 : std::clamp(static_cast<double>(s), -1.0, 1.0);
    sum += x * x;
  }
  return sum;
}

float bounded(double gain)
{
  return std::clamp(static_cast<float>(gain), kAutoGainMin, kAutoGainMax);
}

}  // namespace

double frameLevel(std::span<const float> left, std::span<const float> right)
{
  const std::size_t count = left.size() + right.size();
  if (count == 0) return 0;
  return std::sqrt((sumOfSquares(left) + sumOfSquares(right)) / static_cast<double>(count));
}

float trackGainFor(std::optional<double> lufs)
{
  if (!lufs || !std::isfinite(*lufs) || *lufs < kTrackGateLufs) return 1;
  return bounded(std::pow(10.0, (kTrackTargetLufs - *lufs) / 20));
}

AutoGain::AutoGain(double frameSeconds)
{
  setFrameSeconds(frameSeconds);
}

void AutoGain::setFrameSeconds(double frameSeconds)
{
  share_ = frameSeconds > 0 ? 1.0 - std::exp(-frameSeconds / kAutoGainMemorySeconds) : 0.0;
}

float AutoGain::next(std::span<const float> left, std::span<const float> right)
{
  const double level = frameLevel(left, right);
  // Quiet frames are not followed at all, so the level (and the gain) hold
  // through pauses and noise.
  if (level < kAutoGainGate || level < envelope_ * kAutoGainRelativeGate) return gain_;
  // A growing window until the memory is full: the mean of all frames so far.
  heard_ += 1;
  power_ += (level * level - power_) * std::max(share_, 1.0 / heard_);
  envelope_ = std::sqrt(power_);
  gain_ = bounded(kAutoGainTarget / envelope_);
  return gain_;
}

FrameGain::FrameGain(GainMode mode, std::optional<float> trackGain, double frameSeconds) : follower_(frameSeconds)
{
  if (mode.kind == GainMode::Kind::Fixed) {
    fixed_ = mode.factor;
  } else if (mode.wantsTrack()) {
    fixed_ = trackGain;
    takesTrack_ = true;
  }
}

void FrameGain::setTrackGain(float trackGain)
{
  if (takesTrack_) fixed_ = trackGain;
}

float FrameGain::next(std::span<const float> left, std::span<const float> right)
{
  return fixed_ ? *fixed_ : follower_.next(left, right);
}

}  // namespace trevo
