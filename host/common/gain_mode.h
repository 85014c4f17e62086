// What scales the audio a module sees (never the sound), as --gain and every
// host's gain setting name it: auto, track, follow or a fixed factor. The
// plain choice only; host/audio/auto_gain.h turns it into each frame's gain.
#pragma once

#include <optional>
#include <string>
#include <type_traits>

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
  // Code written for the plain factor that gain settings were before (an
  // optional number, none for automatic) keeps compiling and means the
  // same: a number is that fixed factor, none is auto.
  constexpr GainMode(std::nullopt_t) {}  // NOLINT(google-explicit-constructor)
  template <class T>
  requires std::is_arithmetic_v<T>
  constexpr GainMode(T fixed) : kind(Kind::Fixed), factor(static_cast<float>(fixed))  // NOLINT
  {}
  template <class T>
  requires std::is_arithmetic_v<T>
  constexpr GainMode(std::optional<T> fixed)  // NOLINT(google-explicit-constructor)
      : kind(fixed ? Kind::Fixed : Kind::Auto), factor(fixed ? static_cast<float>(*fixed) : 1.0f)
  {}
  static constexpr GainMode fixed(float g) { return GainMode(Kind::Fixed, g); }

  // Whether the host should find the track's gain, if it can.
  constexpr bool wantsTrack() const { return kind == Kind::Auto || kind == Kind::Track; }
  constexpr bool operator==(const GainMode&) const = default;
};

// The mode as --gain takes it: "auto", "track", "follow" or the number.
std::string gainModeText(const GainMode& mode);

}  // namespace trevo
