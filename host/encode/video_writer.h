// Rendered frames and their sound into an output: MP4/Matroska/MPEG-TS
// (H.264 + AAC), WebM (VP9 + Opus), PNG sequences and single PNGs, and
// YUV4MPEG2 (the encoders' input, uncompressed, for timing them alone), to a
// file or to standard output. The conversion runs on the caller's thread,
// each encoder on a lane of its own (encoder_lane.h), into one muxer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "host/encode/video_settings.h"
#include "host/output/output_kind.h"

namespace trevo {

// Seconds spent inside the writer, for --timings. Encoding runs on the
// writer's own threads, alongside the caller's rendering and conversion.
struct WriterTimings {
  double conversion = 0;     // caller's thread: to the encoder's pixel format
  double waiting = 0;        // caller's thread: blocked until an encoder caught up
  double encoding = 0;       // video encoder's thread: encoder and muxer (set by finish)
  double audioEncoding = 0;  // audio encoder's thread: resampler, encoder, muxer
};

// Converts on the caller's thread and encodes video and sound on a thread
// each, a few frames behind; an encoder error comes back from the next call.
// After the first few frames it allocates nothing per frame.
class VideoWriter {
 public:
  // Opens file (which may be a temporary name: the container comes from
  // kind, not from the name; "-" is standard output) and writes the header.
  // Throws Error.
  VideoWriter(const std::filesystem::path& file, OutputKind kind, const VideoSettings& settings);
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // The next video frame: width x height words 0x00RRGGBB, pitch words apart.
  void writeVideoFrame(const std::uint32_t* pixels, int pitch);

  // The same, and sets the frame's pixels to 0 if that can be done in the
  // conversion's own pass (yuv420p outputs); returns whether it did. For a
  // caller that clears the frame before drawing the next one.
  bool writeVideoFrameAndClear(std::uint32_t* pixels, int pitch);

  // The next count samples of each of settings.sound's channels, one plane
  // per channel. Ignored by image outputs. Any chunk size; the writer
  // buffers to the encoder's frame size.
  void writeSound(const float* const* planes, std::size_t count);

  // What the encoder could not keep of the sound as given, one line each
  // ("sound track: ..."); empty when it keeps rate and channels.
  const std::vector<std::string>& notes() const noexcept;

  // The chapters, written with the trailer (their times are known only once
  // the audio has ended): MP4 and Matroska keep them, other outputs ignore
  // them. Before finish.
  void setChapters(const std::vector<Chapter>& chapters);

  // Flushes both encoders and writes the trailer. Nothing may follow.
  void finish();

  const WriterTimings& timings() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
