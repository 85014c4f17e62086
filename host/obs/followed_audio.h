// The audio of the source a trevo source follows, kept as trevo play
// --capture keeps what it captures: OBS's audio thread hands over blocks,
// converted here to the working format and kept in a sample ring; a frame
// takes the newest 512 samples as of its own time, held back by one
// delivery so that they slide on smoothly from frame to frame. Which
// samples those are comes from the timestamp of the block that holds that
// time, never from when blocks happened to arrive: two sources that follow
// one source show the same samples at the same frame time, whichever got a
// block first. A block's timestamp is not always on OBS's clock (a media
// source's counts from the start of its media), so blocks are placed as OBS
// places them: a stamp on the clock is taken as it is, any other is moved
// by an offset that is set by the block's arrival and set again wherever the
// stamps jump. The lock between the two threads is held for a copy.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "host/audio/sample_ring.h"
#include "host/plugin/working_converter.h"

namespace trevo {

// Nanoseconds on OBS's clock (os_gettime_ns, the clock of audio timestamps
// and video frame times alike).
using ObsTime = std::uint64_t;

// Audio that ended this long before a frame's time is not shown: a source
// that stopped delivering (a paused media source, one that went away)
// leaves silence, not its last stretch frozen.
inline constexpr ObsTime kStaleAfter = 250'000'000;

// A stamp no further ahead of the clock at its arrival than this (and not
// stale on arrival) is on OBS's clock, as OBS judges audio stamped directly.
inline constexpr ObsTime kOnTheClockWithin = 2'000'000'000;

// Stamps that are not on the clock and go on from the last block by more
// than this, either way, are a new start (a seek, a loop, a restart).
inline constexpr ObsTime kStampJump = 40'000'000;

class FollowedAudio {
 public:
  FollowedAudio();

  // From OBS's audio thread: frames samples of each of `channels` planar
  // float planes at `rate` Hz, the first stamped `timestamp` (on OBS's
  // clock or not), handed over at `arrival` on OBS's clock; muted: the
  // block counts as silence. Throws Error for a format it cannot convert.
  void push(const float* const* planes, int channels, int rate, int frames, ObsTime timestamp, ObsTime arrival,
            bool muted);

  // The newest left.size() working samples (same for right) as of `time`;
  // silence where none are held (before the first block, once stale).
  void newest(ObsTime time, std::span<float> left, std::span<float> right);

 private:
  // The block's stamp on OBS's clock.
  ObsTime onTheClock(ObsTime timestamp, ObsTime duration, ObsTime arrival);

  // Used only by the thread that pushes: the followed source's.
  std::optional<WorkingConverter> converter_;  // for rate_ and channels_
  int rate_ = 0, channels_ = 0;
  std::vector<float> interleaved_, left_, right_;
  // Stamps not on the clock: what moves them onto it, and where the last
  // block's stamps ended.
  std::optional<std::int64_t> offset_;
  ObsTime stampEnd_ = 0;

  // A block in the ring: its working samples [start, start + count) and
  // the time of its first one.
  struct Block {
    std::int64_t start = 0;
    std::int64_t count = 0;
    ObsTime time = 0;
  };

  std::mutex mutex_;
  SampleRing ring_;
  std::deque<Block> blocks_;  // oldest first, as far back as the ring holds
};

}  // namespace trevo
