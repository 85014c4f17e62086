// The frames of pushed audio. A player hands over samples in buffers of any
// size (a GStreamer pipeline, VLC's audio filters); frames come out on the exact grid of frame_timing.h, counted from
// the first sample of the segment, each one as soon as its whole record has arrived. The same integers give each
// frame's presentation time, so the frame count and the timestamps never depend on how the audio was cut up.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/audio/audio_source.h"
#include "host/audio/sample_window.h"
#include "host/common/frame_timing.h"

namespace trevo {

class FrameGrid {
 public:
  explicit FrameGrid(FrameRate rate = {});

  // A new segment at the given rate: no audio held, frame 0 starts at the
  // next sample placed at position 0.
  void restart(FrameRate rate);

  // The rate of a segment that has no frames yet (its output was only now
  // agreed on); the audio held stays.
  void setRate(FrameRate rate);

  // Places count samples (interleaved, 1 or 2 channels; mono feeds both
  // sides) at sample `at` of the segment. Samples missing before `at` read as
  // silence; the part of them before what is already held is dropped.
  // Ignored once the audio has ended.
  void add(std::int64_t at, const float* interleaved, std::int64_t count, int channels);
  // Silence up to sample `end` of the segment (a gap in the stream).
  void fillSilenceTo(std::int64_t end);
  // No more audio in this segment: the frames that start inside it become
  // ready, their records padded with silence.
  void end();

  // One past the last sample held or skipped: where contiguous audio goes.
  std::int64_t received() const noexcept { return window_->end(); }
  bool ended() const noexcept { return ended_; }
  bool hasAudio() const noexcept { return received() > 0; }

  // The next frame to draw, its start sample, and whether it can be drawn
  // now: all of its record has arrived, or the audio ended after its start.
  std::int64_t nextFrame() const noexcept { return frame_; }
  std::int64_t nextStart() const noexcept { return frameStartSample(frame_, rate_); }
  bool frameReady() const;
  // The next frame's record samples (up to kRecordSamples; shorter at the
  // end of the audio).
  std::span<const float> left() const;
  std::span<const float> right() const;
  // The next frame has been drawn: move on and let go of what no later frame
  // reads.
  void frameDone();

  FrameRate rate() const noexcept { return rate_; }

 private:
  // The samples placed since the window last read, handed to it as a source.
  class Pending final : public AudioSource {
   public:
    std::size_t read(std::span<float> left, std::span<float> right) override;
    std::optional<std::int64_t> expectedSamples() const override { return std::nullopt; }
    std::vector<float> left, right;
    std::size_t taken = 0;
  };
  void take();

  FrameRate rate_;
  Pending pending_;
  std::optional<SampleWindow> window_;
  std::int64_t frame_ = 0;
  bool ended_ = false;
};

}  // namespace trevo
