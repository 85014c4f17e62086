// Encoding and muxing of rendered frames and the working audio with FFmpeg:
// MP4/Matroska/MPEG-TS (H.264 + AAC), WebM (VP9 + Opus), PNG sequences and
// single PNGs, and YUV4MPEG2 (the encoders' input, uncompressed, for timing
// them alone), to a file or to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/sound_track.h"
#include "host/common/frame_timing.h"

namespace trevo {

enum class OutputKind { Mp4, Matroska, WebM, PngSequence, Png, Y4m, MpegTs };

// What an output asks for: the container named by format (--format:
// matroska, webm, mpegts, y4m or mp4) when given, else Matroska for "-"
// (standard output) and for a FIFO or device without an extension, else
// the extension; a .png name holding a printf frame
// pattern (frame%05d.png) is a sequence. Throws UsageError naming the file
// or format for anything else.
OutputKind outputKindFor(const std::filesystem::path& output, const std::string& format = {});

// True for a name with exactly one printf integer directive (%d, %05d).
bool isFramePattern(const std::string& name);

// The file that frame n of a sequence goes to.
std::filesystem::path frameFileName(const std::filesystem::path& pattern, std::int64_t frame);

inline bool isPng(OutputKind kind)
{
  return kind == OutputKind::PngSequence || kind == OutputKind::Png;
}
inline bool hasAudio(OutputKind kind)
{
  return !isPng(kind) && kind != OutputKind::Y4m;
}
// How the video outputs store colour. yuv420p keeps one colour sample per
// 2 x 2 pixels and plays everywhere; yuv444p keeps one per pixel (H.264
// High 4:4:4, VP9 profile 1), which many browsers and phones do not play.
enum class PixelFormat { Yuv420p, Yuv444p };

// yuv420p halves the chroma both ways, so those outputs need even sizes.
inline bool needsEvenSize(OutputKind kind, PixelFormat format = PixelFormat::Yuv420p)
{
  return !isPng(kind) && format == PixelFormat::Yuv420p;
}

// The x264 preset names, fastest first; --preset for H.264 is one of them.
bool isX264Preset(const std::string& name);

struct VideoSettings {
  int width = 1280;
  int height = 720;
  FrameRate rate;
  std::optional<int> crf;                          // encoder default when unset
  std::string preset;                              // empty: the container's default
  PixelFormat pixelFormat = PixelFormat::Yuv420p;  // ignored by PNG outputs
  // The sound given to writeSound; the encoder keeps its rate and channels
  // where it can (AAC: 7.35 to 96 kHz, up to 7.1; Opus: 8 to 48 kHz, up to
  // 7.1) and otherwise takes the nearest it carries (see notes()).
  SoundFormat sound{};
  Tags tags{};  // the container's metadata
};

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
  // The same for stereo sound (the working audio: the demo, a pipe).
  void writeAudio(const float* left, const float* right, std::size_t count);

  // What the encoder could not keep of the sound as given, one line each
  // ("sound track: ..."); empty when it keeps rate and channels.
  const std::vector<std::string>& notes() const noexcept;

  // Flushes both encoders and writes the trailer. Nothing may follow.
  void finish();

  const WriterTimings& timings() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
