// The frames of Kodi's audio. Kodi hands a visualisation the sound in chunks
// (100 ms of 44.1 kHz stereo floats in Kodi 20), each as its first sample
// starts to play, and calls Render far more often than the module draws
// (hundreds of times a second where nothing holds it back). Neither call is a
// frame: the frames lie on the shared frame grid, counted from the first
// sample of the stream, and frame n is due once the playback position, dated
// by the clock reading of each chunk, has reached its start sample. Nothing
// here knows Kodi: the add-on feeds it, and the tests drive it with their
// own clock.
#pragma once

#include <cstdint>
#include <span>

#include "host/common/frame_timing.h"
#include "host/plugin/frame_grid.h"
#include "host/plugin/working_converter.h"

namespace trevo {

// A chunk that begins playing more than this later or earlier than the end
// of the one before it starts the grid again: playback was paused, seeked or
// cut, so what follows is not the sound that came next.
inline constexpr std::int64_t kChunkResyncNanos = 200'000'000;

// Frames due further back than this are let go undrawn (Kodi did not render
// for a while: the visualisation hidden, the machine busy), so the module
// catches up with at most this many at once and no audio piles up.
inline constexpr std::int64_t kMaxCatchUpFrames = 4;

class PlaybackFrames {
 public:
  // rate and channels: the audio as Kodi's Start announces it. Throws Error
  // for audio the shared converter cannot take.
  PlaybackFrames(FrameRate frameRate, int rate, int channels);

  // A chunk of count samples per channel, interleaved, whose first sample
  // plays at now (nanoseconds on a steady clock).
  void add(std::int64_t now, const float* interleaved, std::int64_t count);
  // Stopped, or another song: the next chunk is frame 0's.
  void restart();

  // The working samples of the current grid heard by now: the newest
  // chunk's first sample plus the time since it began, never past what has
  // arrived.
  std::int64_t position(std::int64_t now) const;
  // True when the next frame's start has been heard by now and its record
  // is all here; frames more than kMaxCatchUpFrames behind are dropped first.
  bool frameDue(std::int64_t now);

  // The due frame's record samples, as FrameGrid's.
  std::span<const float> left() const { return grid_.left(); }
  std::span<const float> right() const { return grid_.right(); }
  // The due frame has been drawn.
  void frameDone() { grid_.frameDone(); }

  // Frames since the grid last started.
  std::int64_t nextFrame() const noexcept { return grid_.nextFrame(); }
  // How many times the grid has started (the first chunk, then every
  // restart, pause, seek or cut).
  int starts() const noexcept { return starts_; }
  // Frames let go undrawn since the add-on began.
  std::int64_t dropped() const noexcept { return dropped_; }
  FrameRate frameRate() const noexcept { return frameRate_; }

 private:
  void start();
  void dropStale(std::int64_t position);

  FrameRate frameRate_;
  int rate_;
  WorkingConverter converter_;
  FrameGrid grid_;
  bool started_ = false;
  // The working sample that plays at anchorTime_ (the newest chunk's first).
  std::int64_t anchorSample_ = 0;
  std::int64_t anchorTime_ = 0;
  // When the sample after the newest chunk is due to play.
  std::int64_t expectedNext_ = 0;
  int starts_ = 0;
  std::int64_t dropped_ = 0;
};

}  // namespace trevo
