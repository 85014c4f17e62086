// The module's pace on a display's clock.
#include "host/schedule/frame_pacer.h"

#include <algorithm>

namespace trevo {
namespace {

__extension__ using Wide = __int128;
constexpr std::int64_t kNanos = kNanosPerSecond;

}  // namespace

FramePacer::FramePacer(FrameRate canvas, std::optional<FrameRate> animation) : canvas_(canvas), animation_(animation) {}

std::uint64_t FramePacer::frameTime(std::int64_t frame) const
{
  return origin_.value_or(0) + static_cast<std::uint64_t>(trevo::frameTime(frame, rate()));
}

PacedFrames FramePacer::advance(std::uint64_t nanos)
{
  if (!origin_) origin_ = nanos;
  const auto elapsed = static_cast<Wide>(nanos >= *origin_ ? nanos - *origin_ : 0);
  // The canvas frame, to the nearest: frame times are the canvas's grid.
  const auto canvasFrame =
      static_cast<std::int64_t>((elapsed * canvas_.num + kNanos * canvas_.den / 2) / (kNanos * canvas_.den));
  std::int64_t due = canvasFrame + 1;
  if (animation_) {
    // Module frames k with k / animation <= canvasFrame / canvas.
    due = static_cast<std::int64_t>(static_cast<Wide>(canvasFrame) * animation_->num * canvas_.den /
                                    (static_cast<Wide>(animation_->den) * canvas_.num)) +
          1;
  }
  PacedFrames frames;
  if (due <= next_) return frames;
  frames.first = std::max(next_, due - kMaxCatchUp);
  frames.skipped = frames.first - next_;
  frames.count = static_cast<int>(due - frames.first);
  next_ = due;
  return frames;
}

}  // namespace trevo
