// The frames of a VLC audio stream. VLC hands a visualisation each decoded
// block as it goes to the sound card: any number of samples (2,205 for a WAV,
// 1,152 for an MP3, 4,608 for a FLAC), at the file's own rate and channels,
// dated in microseconds. It never asks for a frame rate, so the frames are
// our own: the working audio on the shared frame grid, counted from the
// first sample of the stream, each frame dated from its start sample so that
// it is shown in step with the sound. No VLC header here: the plugin feeds it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/pump/frame_grid.h"
#include "host/pump/working_converter.h"

namespace trevo {

// A block whose date lies further than this from where the last one ended
// (in either direction) starts the grid again, as a seek does: VLC dates
// every block, so a jump means the stream was cut.
inline constexpr std::int64_t kBlockResyncMicros = 40'000;

class BlockFrames {
 public:
  // rate: the block's sample rate; order: its channels as
  // WorkingConverter takes them. Throws Error for audio it cannot convert.
  BlockFrames(FrameRate frameRate, int rate, std::vector<std::uint64_t> order);

  // A block of count samples per channel, interleaved, whose first sample
  // plays at date (microseconds). discontinuity: VLC says the stream was cut
  // before it.
  void add(std::int64_t date, const float* interleaved, std::int64_t count, bool discontinuity = false);
  // A seek or a flush: nothing held; the next block is frame 0's.
  void flush();
  // The end of the stream: the frames that start in its audio become ready,
  // their records padded with silence.
  void end();

  // The next frame, as FrameGrid: ready once its record's samples are in.
  bool frameReady() const { return started_ && grid_.frameReady(); }
  // Frames since the grid last started.
  std::int64_t nextFrame() const noexcept { return grid_.nextFrame(); }
  // When the next frame is to be shown: its start sample's date.
  std::int64_t nextDate() const;
  std::span<const float> left() const { return grid_.left(); }
  std::span<const float> right() const { return grid_.right(); }
  void frameDone() { grid_.frameDone(); }

  // How many times the grid has started (the first block, then each seek or
  // cut), for the log.
  int starts() const noexcept { return starts_; }

 private:
  void start(std::int64_t date);

  FrameRate frameRate_;
  int rate_;
  WorkingConverter converter_;
  FrameGrid grid_;
  bool started_ = false;
  std::int64_t origin_ = 0;  // the date of the grid's first sample
  std::int64_t taken_ = 0;   // block samples since then, at the block rate
  int starts_ = 0;
};

}  // namespace trevo
