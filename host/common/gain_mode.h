// What scales the audio a module sees (never the sound), as --gain and every
// host's gain setting name it: auto, track, follow or a fixed factor. The
// plain choice only; host/audio/auto_gain.h turns it into each frame's gain.
#pragma once

#include <string>

namespace trevo {

struct GainMode {
  enum class Kind {
    Auto,    // the track gain where the whole track is known, else the follower
    Track,   // one gain for the whole track, from its loudness or its tags
    Follow,  // the slow follower, for input whose end is not known
    Fixed,   // factor, whatever the audio
  };
  Kind kind = Kind::Auto;
  float factor = 1;  // Fixed only

  constexpr GainMode() = default;
  constexpr explicit GainMode(Kind k, float f = 1) : kind(k), factor(f) {}
  static constexpr GainMode fixed(float g) { return GainMode(Kind::Fixed, g); }

  // Whether the host should find the track's gain, if it can.
  constexpr bool wantsTrack() const { return kind == Kind::Auto || kind == Kind::Track; }
  constexpr bool operator==(const GainMode&) const = default;
};

// The mode as --gain takes it: "auto", "track", "follow" or the number.
std::string gainModeText(const GainMode& mode);

// What a gain setting takes, as every host's message for one it cannot read
// says it.
inline constexpr const char* kGainRange = "auto, track, follow or a number of at least 0";

}  // namespace trevo
