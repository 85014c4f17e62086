// The one rule for the names of a PNG sequence's files: FFmpeg's image
// muxer's (frame%05d.png), held by our own reading of it so that the hidden
// temporary names and the leftovers of killed runs follow from it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trevo {

// The frame numbers a sequence may reach, in digits.
inline constexpr std::size_t kFrameDigits = 19;

// A PNG sequence's frame pattern (frame%05d.png) split around its number,
// as FFmpeg's image muxer reads it: %% is a percent sign, %Nd the frame
// number zero-padded to N digits.
struct FramePattern {
  std::string prefix;
  int width = 0;
  std::string suffix;

  // None unless name holds exactly one %d directive and nothing else odd.
  static std::optional<FramePattern> parse(std::string_view name);
  // The name of frame (0 or more).
  std::string name(std::int64_t frame) const;
  // The frame number when name is exactly one of this pattern's names.
  std::optional<std::int64_t> frameOf(std::string_view name) const;
};

}  // namespace trevo
