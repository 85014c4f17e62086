// Which frame a live loop may show when its clock stands at a stream
// position: the frame of that position, but only frames that start inside
// the audio (as in a rendered video), and only frames whose record has
// been decoded whole.
#pragma once

#include <cstdint>
#include <optional>

#include "host/common/frame_timing.h"

namespace trevo {

struct DueFrameLimits {
  // Where the stream ends, once known: the frames stop at the last one
  // that starts before it.
  std::optional<std::int64_t> end;
  // One past the last stream sample decoded so far (a player of a file;
  // none for capture). Before the end is known, a frame waits until its
  // record is decoded whole: the clock can reach the last sample handed
  // over when the decoder falls behind, and a record cut short would draw
  // a different picture. Never below the frame already shown.
  std::optional<std::int64_t> decoded;
  std::int64_t shown = -1;
};

std::int64_t dueFrame(std::int64_t position, FrameRate rate, const DueFrameLimits& limits);

// The last frame of a stream that ends at `end` (0 for an empty one).
std::int64_t lastFrame(std::int64_t end, FrameRate rate);

}  // namespace trevo
