// One audio stream of any file FFmpeg reads, decoded a packet at a time and
// converted to one format (float planes at a rate and channel layout), from
// any sample on. The machine under both the working audio that the pictures
// are drawn from and the sound track that is heard: opening and choosing
// the stream, the late start by seeking, placing the first frame after a
// seek, following a stream that changes format mid-way, and noting damage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "host/media/sound_format.h"

namespace trevo {

// Input sample rates outside these are refused: no real recording uses
// more, and a header that claims more is lying about the rest too. Below
// the floor, each input sample would become tens of thousands of working
// samples, so a few kilobytes would take gigabytes once resampled.
inline constexpr int kMinInputRate = 1000;
inline constexpr int kMaxInputRate = 768000;

struct StreamOptions {
  // The nth audio stream, counting from 0; none: FFmpeg's choice.
  std::optional<int> audioStream{};
  // What the samples come out as; none: the stream's own rate and channels
  // as its header states them (a stream that changes mid-way is converted
  // to that). A mono stream goes to both sides of a stereo target at full
  // level.
  std::optional<SoundFormat> target{};
};

// What went wrong while decoding, noted and skipped: for one report at the end.
struct DecodeDamage {
  std::optional<double> firstAt;  // seconds into the stream
  int packets = 0;                // packets that would not decode
  bool brokeOff = false;          // a read error ended the input early
};

class StreamDecoder {
 public:
  // Opens a file ("-": standard input, read as a stream and named "standard
  // input"): checks that it exists and can be read, finds its audio stream
  // and opens the decoder. Throws Error naming the file for a missing,
  // unreadable or empty file, one that is not audio, one without a decoder,
  // or a sample rate outside kMinInputRate to kMaxInputRate.
  StreamDecoder(const std::filesystem::path& file, StreamOptions options);
  // Decodes a file held in memory (the bytes must outlive the decoder);
  // name stands for it in messages.
  StreamDecoder(std::span<const std::uint8_t> bytes, std::string name, StreamOptions options);
  ~StreamDecoder();
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  // The first sample (at format().rate) that read hands out: the demuxer
  // lands close before it where the input can seek, and decoding runs
  // forward to it exactly. Call once, before the first read.
  void startAt(std::int64_t sample);

  // Up to count samples of each of format().channels channels into planes;
  // returns how many, 0 at the end. Throws Error naming the input for a
  // stream it cannot convert, and Interrupted when a signal arrives.
  std::size_t read(float* const* planes, std::size_t count);

  const SoundFormat& format() const noexcept;
  // The input as messages name it.
  const std::string& name() const noexcept;
  // The length the container states, in seconds, if it states one.
  std::optional<double> declaredSeconds() const noexcept;
  // kCopiedTags as the input has them: the container's, then the stream's
  // for what the container lacks.
  Tags copiedTags() const;
  // Any one tag (its key in any case): the container's, else the stream's.
  std::optional<std::string> tag(const std::string& key) const;

  // Samples decoded so far counted from the stream's beginning (those
  // before the start too); at the end, the stream's decoded length.
  std::int64_t decodedSamples() const noexcept;
  // Whether any sample at all came out of the decoder.
  bool anyDecoded() const noexcept;
  const DecodeDamage& damage() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
