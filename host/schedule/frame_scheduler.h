// Which frames to draw at each pass of a live loop. The module advances one
// fixed step per render call, so the animation keeps its pace only if every
// frame index is rendered once, whatever the display's rate: a pass renders
// the frames the clock has reached since the last one (catching up after a
// stall, up to a cap), and a pass that the clock has not moved on draws
// nothing and shows the last frame again.
#pragma once

#include <cstdint>
#include <optional>

namespace trevo {

// The most frames one pass renders to catch up; beyond it the oldest are
// skipped (the animation then runs that many steps behind the clock).
inline constexpr std::int64_t kMaxCatchUp = 4;

// Frames first..last (inclusive) to render in order, the last to be shown.
// Empty when first > last.
struct FramePlan {
  std::int64_t first = 0;
  std::int64_t last = -1;
  std::int64_t skipped = 0;  // frames before first that will never be drawn

  bool empty() const noexcept { return first > last; }
  std::int64_t count() const noexcept { return empty() ? 0 : last - first + 1; }
};

class FrameScheduler {
 public:
  explicit FrameScheduler(std::int64_t maxCatchUp = kMaxCatchUp);

  // The plan for a pass whose clock shows frame `due`. `holdAt`: a frame
  // that must be shown by itself (a screenshot): a pass that would run past
  // it stops there, and the next pass goes on.
  FramePlan next(std::int64_t due, std::optional<std::int64_t> holdAt = std::nullopt);

  // The frame shown last (-1 before the first).
  std::int64_t shown() const noexcept { return shown_; }
  std::int64_t rendered() const noexcept { return rendered_; }
  std::int64_t skipped() const noexcept { return skipped_; }

 private:
  std::int64_t maxCatchUp_;
  std::int64_t shown_ = -1;
  std::int64_t rendered_ = 0;
  std::int64_t skipped_ = 0;
};

}  // namespace trevo
