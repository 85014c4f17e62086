// The automatic gain: scales the audio a module sees (never the sound track)
// so that quiet and loud recordings drive the picture alike. It follows the
// level of the samples each frame's record shows, with a fast attack and a
// slow release, and brings that level to a fixed target within bounds.
//
// It looks only at the frames given so far (live input can use it), has no
// threads and no dependencies beyond the standard library, and gives the
// same gains for the same samples on every run. A host that builds records
// itself does, per frame, in order:
//
//   const float gain = autoGain.next(left, right);   // the record's samples
//   builder.build(left, right, gain, record);
#pragma once

#include <span>

namespace trevo {

// The level a frame is measured by: the RMS of the samples its record shows,
// both channels together, each held to [-1, 1] (NaN counts as 0). A full-scale
// sine measures 0.707; no samples measure 0.
double frameLevel(std::span<const float> left, std::span<const float> right);

// The level the gain brings the followed level to: about -7 dBFS RMS, hot
// enough that a song's peaks clip in what the module sees (never in the
// sound). Chosen by measuring the module's radius factor (level x 0.025 + 1):
// the demo then has a median of 2.2 and a 90th percentile of 2.6, where a
// fixed gain of 1 gives 1.6 and 1.8; the arms stay mostly on screen.
inline constexpr double kAutoGainTarget = 0.45;

// Time constants of the level follower, in seconds. A rise is followed at
// the attack's: 63 % of the way in 0.1 s, 95 % in 0.3 s. A fall at the
// release's: 63 % in 4 s, 95 % in 12 s; slow enough that the picture still
// shows the music's loudness from beat to beat and from bar to bar.
inline constexpr double kAutoGainAttackSeconds = 0.1;
inline constexpr double kAutoGainReleaseSeconds = 4.0;

// The gain stays within these bounds: -20 dB to +30 dB.
inline constexpr float kAutoGainMin = 0.1f;
inline constexpr float kAutoGainMax = 31.6f;

// Frames whose level is below this (-60 dBFS RMS: silence, a noise floor,
// the tail of a fade-out) are not followed: the level and the gain hold, so
// pauses and noise are never blown up. Before any frame has reached it, the
// gain is 1.
inline constexpr double kAutoGainGate = 0.001;

class AutoGain {
 public:
  // frameSeconds: the time between two frames (1/30 at 30 fps).
  explicit AutoGain(double frameSeconds = 1.0 / 30);

  // The gain for the next frame, from the samples its record shows (up to
  // 512 per channel, from the frame's start). Call once per frame, in order.
  // The first frame that reaches the gate sets the followed level at once,
  // so a song starts at its proper gain.
  float next(std::span<const float> left, std::span<const float> right);

  // For hosts whose frames are not evenly spaced: from the next frame on.
  void setFrameSeconds(double frameSeconds);

  // The gain the last next() returned (1 before the first).
  float gain() const noexcept { return gain_; }
  // The followed level (0 before any frame reached the gate).
  double envelope() const noexcept { return envelope_; }

 private:
  double attack_ = 0;   // the share of a rise followed per frame
  double release_ = 0;  // the share of a fall followed per frame
  double envelope_ = 0;
  bool heard_ = false;
  float gain_ = 1;
};

}  // namespace trevo
