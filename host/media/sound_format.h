// Sound as a track holds it, and the tags a music video keeps of its input:
// the small vocabulary that the decoders, the writer and the hosts share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/common/frame_timing.h"

namespace trevo {

struct SoundFormat {
  int rate = kWorkingRate;
  int channels = 2;
  // FFmpeg's channel mask (AV_CH_*); 0: its default layout for the count.
  std::uint64_t layout = 0x3;
};

// Metadata tags, key and value, in the order found.
using Tags = std::vector<std::pair<std::string, std::string>>;

// The tags copied from an input to its video.
inline constexpr std::array<const char*, 7> kCopiedTags = {"title", "artist", "album",  "date",
                                                           "track", "genre",  "comment"};

}  // namespace trevo
