// The frames of audio a player pushes. A player hands its plug-in the sound
// as it plays it: buffers of any size, at the file's own rate and channels,
// each stamped with the time its first sample plays. The frames come out on
// the exact grid of frame_timing.h, each as soon as its whole record has
// arrived, dated from its start sample in nanoseconds, so the frame count
// and the dates never depend on how the audio was cut up.
//
// One rule says whether a buffer goes on from the last one; what a buffer
// that does not go on means is the player's (OnJump).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/plugin/frame_grid.h"
#include "host/plugin/working_converter.h"

namespace trevo {

// A buffer stamped this close to where the audio so far ends goes on from
// there, whatever its stamp says (players round their stamps, and sound
// servers align within about this much); further off, either way, it is
// placed by its stamp.
inline constexpr std::int64_t kResyncNanos = 40'000'000;

constexpr bool continuesAt(std::int64_t expected, std::int64_t stamped) noexcept
{
  return stamped - expected <= kResyncNanos && expected - stamped <= kResyncNanos;
}

// What a buffer that does not go on from the last one means.
enum class OnJump {
  // The stamps count from a start the player keeps (a GStreamer segment):
  // the grid stays, a gap reads as silence and audio that overlaps what has
  // already arrived is dropped.
  PlaceByTime,
  // The stream was cut (a seek, as VLC says by its dates alone): the grid
  // starts again, frame 0 at the buffer's first sample and its stamp.
  StartAgain,
};

class PushedFrames {
 public:
  // rate and order: the pushed audio's, as WorkingConverter takes them.
  // Throws Error for audio it cannot convert.
  PushedFrames(FrameRate frameRate, int rate, std::vector<std::uint64_t> order, OnJump onJump);

  // The pushed audio changed format: later buffers are of this one.
  void setInput(int rate, std::vector<std::uint64_t> order);
  // The frame rate, while no frame has been drawn since the last start.
  void setFrameRate(FrameRate frameRate);

  // count samples per channel, interleaved, whose first one plays at time
  // (nanoseconds: from the stream's start for PlaceByTime, on the player's
  // clock for StartAgain); none: it goes on from the last buffer. cut: the
  // player says the stream was cut before it.
  void add(std::optional<std::int64_t> time, const float* interleaved, std::int64_t count, bool cut = false);
  // Nothing plays until time (PlaceByTime): silence up to there.
  void gapTo(std::int64_t time);
  // The end of the stream: the frames that start in its audio become ready,
  // their records padded with silence.
  void end();
  // A flush: nothing held, and the next buffer is placed by its stamp.
  void restart();

  // Whether the next frame can be drawn. Silence for a gap goes in a second
  // at a time as the frames it makes are drawn, so that a long gap never
  // holds much audio.
  bool frameReady();
  // The next frame, its time from the start and its length (nanoseconds),
  // and its record's samples (up to kRecordSamples; fewer at the end).
  std::int64_t nextFrame() const noexcept { return grid_.nextFrame(); }
  std::int64_t nextTime() const;
  std::int64_t nextDuration() const { return frameDuration(grid_.nextFrame(), grid_.rate()); }
  std::span<const float> left() const { return grid_.left(); }
  std::span<const float> right() const { return grid_.right(); }
  void frameDone() { grid_.frameDone(); }

  FrameRate frameRate() const noexcept { return grid_.rate(); }
  // Whether any audio came since the last start.
  bool hasAudio() const noexcept { return started_; }
  // How many times the grid has started (the first buffer, then each cut),
  // for a player's log.
  int starts() const noexcept { return starts_; }

 private:
  // What waits behind a gap's silence, in order.
  struct Waiting {
    std::int64_t at = 0;         // working sample; for silence, where it ends
    std::vector<float> samples;  // interleaved; none: silence up to at
    int channels = 2;
  };
  std::int64_t reached() const;
  void place(std::int64_t at, const WorkingSamples& samples);
  void silenceTo(std::int64_t at);
  void startAgain(std::int64_t time);

  OnJump onJump_;
  WorkingConverter converter_;
  FrameGrid grid_;
  std::deque<Waiting> waiting_;
  std::int64_t waitingEnd_ = 0;
  bool started_ = false;
  bool ending_ = false;
  std::int64_t origin_ = 0;  // the time of working sample 0
  int starts_ = 0;
};

}  // namespace trevo
