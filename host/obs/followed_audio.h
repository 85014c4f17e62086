// The audio of the source a trevo source follows, as trevo play --capture
// keeps what it captures: OBS's audio thread hands over blocks with their
// timestamps, converted here to the working format and kept in a sample
// ring; a frame takes the newest 512 samples as of its own time, held back
// by one delivery so that they slide on smoothly between blocks (the
// device clock of the live player, run on OBS's timestamps instead of
// callback times). The lock between the two threads is held for a copy.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "host/audio/audio_clock.h"
#include "host/audio/sample_ring.h"
#include "host/obs/working_converter.h"

namespace trevo {

// Nanoseconds on OBS's clock (os_gettime_ns, the clock of audio timestamps
// and video frame times alike).
using ObsTime = std::uint64_t;

// Audio that ended this long before a frame's time is not shown: a source
// that stopped delivering (a paused media source, one that went away)
// leaves silence, not its last stretch frozen.
inline constexpr ObsTime kStaleAfter = 250'000'000;

class FollowedAudio {
 public:
  FollowedAudio();

  // From OBS's audio thread: frames samples of each of `channels` planar
  // float planes at `rate` Hz, the first at `timestamp`; muted: the block
  // counts as silence. Throws Error for a format it cannot convert.
  void push(const float* const* planes, int channels, int rate, int frames, ObsTime timestamp, bool muted);

  // The newest left.size() working samples (same for right) as of `time`;
  // silence where none are held (before the first block, after reset, once
  // stale).
  void newest(ObsTime time, std::span<float> left, std::span<float> right);

  // Forgets everything: the followed source went away or changed.
  void reset();

  // Working samples received so far (since the last reset).
  std::int64_t received();

 private:
  // Used only by the thread that pushes (one followed source at a time).
  WorkingConverter converter_;
  std::vector<float> left_, right_;

  std::mutex mutex_;
  SampleRing ring_;
  std::optional<AudioClock> clock_;
  ObsTime lastEnd_ = 0;  // the time the newest block ends
};

}  // namespace trevo
