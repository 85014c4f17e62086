// The level follower behind the automatic gain.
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

// The share of the way to a new level that a one-pole follower with this
// time constant covers in one frame (none for a step that is not positive).
double stepShare(double frameSeconds, double timeConstant)
{
  return frameSeconds > 0 ? 1.0 - std::exp(-frameSeconds / timeConstant) : 0.0;
}

}  // namespace

double frameLevel(std::span<const float> left, std::span<const float> right)
{
  const std::size_t count = left.size() + right.size();
  if (count == 0) return 0;
  return std::sqrt((sumOfSquares(left) + sumOfSquares(right)) / static_cast<double>(count));
}

AutoGain::AutoGain(double frameSeconds)
{
  setFrameSeconds(frameSeconds);
}

void AutoGain::setFrameSeconds(double frameSeconds)
{
  attack_ = stepShare(frameSeconds, kAutoGainAttackSeconds);
  release_ = stepShare(frameSeconds, kAutoGainReleaseSeconds);
}

float AutoGain::next(std::span<const float> left, std::span<const float> right)
{
  const double level = frameLevel(left, right);
  // Quiet frames are not followed at all, so the level (and the gain) hold
  // through pauses and noise.
  if (level < kAutoGainGate) return gain_;
  envelope_ = heard_ ? envelope_ + (level - envelope_) * (level > envelope_ ? attack_ : release_) : level;
  heard_ = true;
  gain_ = std::clamp(static_cast<float>(kAutoGainTarget / envelope_), kAutoGainMin, kAutoGainMax);
  return gain_;
}

}  // namespace trevo
