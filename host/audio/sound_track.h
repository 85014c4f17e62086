// The input's own sound for an output's sound track, as it was: decoded at
// the stream's sample rate and with its channels (float, one plane per
// channel), from a start for a duration, a chunk at a time. The pictures
// are drawn from the working audio (AudioDecoder); this is what is heard.
// Also the input's tags that a music video keeps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/common/frame_timing.h"

struct AVFormatContext;
struct AVCodec;

namespace trevo {

// Sound as a track holds it.
struct SoundFormat {
  int rate = kWorkingRate;
  int channels = 2;
  // FFmpeg's channel mask (AV_CH_*); 0: its default layout for the count.
  std::uint64_t layout = 0x3;
};

// Metadata tags, key and value, in the order found.
using Tags = std::vector<std::pair<std::string, std::string>>;

// The tags copied from an input to its video.
inline constexpr std::array<const char*, 7> kCopiedTags = {"title", "artist", "album",  "date",
                                                           "track", "genre",  "comment"};

// The audio stream a host plays from an opened file: FFmpeg's choice
// (av_find_best_stream), or with nth the nth audio stream counting from 0.
// Throws Error naming the file when there is none, nth is out of range, or
// no decoder reads it.
struct ChosenStream {
  int index = -1;
  const AVCodec* decoder = nullptr;
};
ChosenStream chooseAudioStream(AVFormatContext& format, std::optional<int> nth, const std::string& name);

class SoundTrack {
 public:
  // Opens a file (a regular one: it is read a second time, beside the
  // decoder that feeds the pictures) and its chosen stream. start and
  // duration in seconds. Throws Error naming the file.
  SoundTrack(const std::filesystem::path& file, std::optional<int> audioStream, double start,
             std::optional<double> duration);
  ~SoundTrack();
  SoundTrack(const SoundTrack&) = delete;
  SoundTrack& operator=(const SoundTrack&) = delete;

  // The stream's rate and channels, from its first decoded frame on: a
  // stream that changes mid-way is converted to what it began with.
  const SoundFormat& format() const noexcept;
  // kCopiedTags as the file has them, the container's first, then the
  // stream's for what the container lacks.
  const Tags& tags() const noexcept;

  // Up to count samples of each of format().channels channels into planes;
  // returns how many, 0 at the end (of the stream or the duration). Parts
  // that will not decode are skipped (the picture's decoder reports them).
  // Throws Interrupted when a signal arrives.
  std::size_t read(float* const* planes, std::size_t count);

  // Samples per channel handed out so far, counted from the start.
  std::int64_t position() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
