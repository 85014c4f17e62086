// The gain that scales the audio a module sees (never the sound track), so
// that quiet and loud masters drive the picture alike while each song keeps
// its own calm verses and bursting choruses. Two ways to it:
//
// - the track gain: one fixed gain for a whole track, from its integrated
//   loudness (host/audio/loudness.h, or its ReplayGain or R128 tags), where
//   the host knows the whole track before it draws (a file, the web page);
// - the follower (AutoGain): for live input, whose end is not known; it
//   follows the level over tens of seconds, so a chorus still outshines the
//   verse before it.
//
// FrameGain picks between them and a fixed factor by the GainMode. Standard
// library only (every host, the web page too, links it); the same samples
// give the same gains on every run. A host that builds records itself does,
// per frame, in order:
//
//   const float gain = frameGain.next(left, right);   // the record's samples
//   builder.build(left, right, gain, record);
#pragma once

#include <optional>
#include <span>

#include "host/common/gain_mode.h"

namespace trevo {

// The level a frame is measured by: the RMS of the samples its record shows,
// both channels together, each held to [-1, 1] (NaN counts as 0). A full-scale
// sine measures 0.707; no samples measure 0.
double frameLevel(std::span<const float> left, std::span<const float> right);

// Every gain stays within these bounds: -20 dB to +40 dB. The top is room
// for a quiet orchestral master 20 dB down (-38 LUFS) to reach the track
// target; silence and noise are kept down by the gates, not by the bound.
inline constexpr float kAutoGainMin = 0.1f;
inline constexpr float kAutoGainMax = 100.0f;

// A track quieter than this throughout (LUFS) is taken as silence or a
// noise floor, as the follower's gate takes such frames: its gain is 1.
inline constexpr double kTrackGateLufs = -60.0;

// The loudness the track gain brings a track to, in LUFS: hot (peaks clip
// in what the module sees, never in the sound), since the module's swell
// answers mostly to the bass bands, which K-weighting counts least.
// Chosen by the gain report (bench/host) on orchestral recordings: their
// radius-factor medians then lie at 1.8 to 2.4 and their 90th percentiles
// at 2.9 to 3.8 (at -14, where streaming services put music, two of them
// had medians of 1.26 and 1.31: hardly a swell); the demo's median is 4.0.
inline constexpr double kTrackTargetLufs = -3.0;

// The track gain for a track's integrated loudness: kTrackTargetLufs less
// the loudness, within the bounds; 1 for a track below kTrackGateLufs or
// with no loudness at all (silence).
float trackGainFor(std::optional<double> lufs);

// The level the follower brings the followed level to, in frameLevel's
// terms (-8 dBFS RMS): measured to give the same recordings about the
// medians the track gain gives them.
inline constexpr double kAutoGainTarget = 0.4;

// How long the follower remembers, in seconds: the followed level is the
// mean power of the frames it followed, each weighing less by e every this
// many seconds. Until that long has been heard it is the plain mean of all
// of them, so a stream starts at its own early level. Power, as loudness is
// integrated: a quiet passage after a loud one stays quiet (12 dB down
// still shows 10.6 dB of it 10 s on, 8.1 dB 30 s on), while a chorus that
// outgrows the level pulls it up sooner (12 dB up shows 6.8 dB 5 s on, 4.8
// dB 10 s on), so it does not clip for long. Measured on orchestral
// recordings (bench/host): 15 s gave correlations with loudness 0.02 to
// 0.11 lower, 60 s 0.01 to 0.10 higher but twice as long to bring a quieter
// master up after a loud one (a minute here).
inline constexpr double kAutoGainMemorySeconds = 30.0;

// Frames whose level is below this (-60 dBFS RMS: silence, a noise floor,
// the tail of a fade-out) are not followed: the level and the gain hold, so
// pauses and noise are never blown up. Before any frame has reached it, the
// gain is 1.
inline constexpr double kAutoGainGate = 0.001;

// Frames more than this far below the followed level (-20 dB) are not
// followed either: a breakdown or a pause between songs does not lift the
// gain, and shows as the quiet part it is.
inline constexpr double kAutoGainRelativeGate = 0.1;

// The follower.
class AutoGain {
 public:
  // frameSeconds: the time between two frames (1/30 at 30 fps).
  explicit AutoGain(double frameSeconds = 1.0 / 30);

  // The gain for the next frame, from the samples its record shows (up to
  // 512 per channel, from the frame's start). Call once per frame, in order.
  // The first frame that reaches the gate sets the followed level at once,
  // so a stream starts at its proper gain.
  float next(std::span<const float> left, std::span<const float> right);

  // For hosts whose frames are not evenly spaced: from the next frame on.
  void setFrameSeconds(double frameSeconds);

  // The gain the last next() returned (1 before the first).
  float gain() const noexcept { return gain_; }
  // The followed level (0 before any frame reached the gate).
  double envelope() const noexcept { return envelope_; }

 private:
  double share_ = 0;  // the weight of a new frame once the memory is full
  double heard_ = 0;  // frames followed so far
  double power_ = 0;  // the followed mean power
  double envelope_ = 0;
  float gain_ = 1;
};

// Each frame's gain under a mode. trackGain is the whole track's gain
// (trackGainFor) when the host knows it: Auto and Track then use it, and
// without it they follow, as Follow always does.
class FrameGain {
 public:
  explicit FrameGain(GainMode mode = {}, std::optional<float> trackGain = std::nullopt, double frameSeconds = 1.0 / 30);

  float next(std::span<const float> left, std::span<const float> right);
  void setFrameSeconds(double frameSeconds) { follower_.setFrameSeconds(frameSeconds); }
  // The next track's gain, for hosts that play several tracks back to back
  // (an album), or the track's gain once measured, for a host that follows
  // until then (a player that does not wait for the first pass): from the
  // next frame on, where the mode takes the track gain (auto and track).
  void setTrackGain(float trackGain);

  // True when the gain moves with the audio (the follower).
  bool follows() const noexcept { return !fixed_; }
  // The gain the last next() returned (the fixed one before the first).
  float gain() const noexcept { return fixed_ ? *fixed_ : follower_.gain(); }

 private:
  std::optional<float> fixed_;  // none: the follower
  bool takesTrack_ = false;     // auto or track
  AutoGain follower_;
};

}  // namespace trevo
