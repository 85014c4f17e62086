// Frame timing: 128-bit products so that no frame rate or track length
// overflows them.
#include "host/common/frame_timing.h"

#include <cmath>

namespace trevo {
namespace {

__extension__ using Wide = __int128;

// Quotient rounded toward minus infinity, for a positive divisor.
std::int64_t floorDiv(Wide a, Wide b)
{
  Wide q = a / b;
  if (a % b != 0 && a < 0) --q;
  return static_cast<std::int64_t>(q);
}

}  // namespace

std::int64_t frameStartSample(std::int64_t frame, FrameRate rate)
{
  return floorDiv(static_cast<Wide>(frame) * rate.den * kWorkingRate, rate.num);
}

std::int64_t frameCount(std::int64_t sampleCount, FrameRate rate)
{
  const Wide d = static_cast<Wide>(rate.den) * kWorkingRate;
  return -floorDiv(-static_cast<Wide>(sampleCount) * rate.num, d);
}

std::int64_t frameAtSample(std::int64_t s, FrameRate rate)
{
  if (s <= 0) return 0;
  // floor(s * num / (den * rate)) is the last frame starting at or before s:
  // frame n starts at floor(n * den * rate / num) <= s exactly when
  // n * den * rate < (s + 1) * num.
  const Wide d = static_cast<Wide>(rate.den) * kWorkingRate;
  return floorDiv((static_cast<Wide>(s) + 1) * rate.num - 1, d);
}

std::int64_t frameTime(std::int64_t frame, FrameRate rate)
{
  return static_cast<std::int64_t>(static_cast<Wide>(frame) * rate.den * kNanosPerSecond / rate.num);
}

std::int64_t frameDuration(std::int64_t frame, FrameRate rate)
{
  return frameTime(frame + 1, rate) - frameTime(frame, rate);
}

std::int64_t secondsToSamples(double seconds)
{
  return std::llround(seconds * kWorkingRate);
}

}  // namespace trevo
