// Streaming decoding of any audio file FFmpeg reads into the working format,
// a chunk at a time, so memory does not grow with the length of the input;
// and the one warning about a damaged or cut-off input.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "host/audio/audio_source.h"
#include "host/common/messages.h"
#include "host/decode/stream_decoder.h"

namespace trevo {

struct DecoderOptions {
  // The working sample to start from: the decoder seeks the demuxer close
  // before it and decodes forward to it exactly.
  std::int64_t startSample = 0;
  // Where the one warning about a damaged or cut-off input goes, once the
  // audio has ended.
  MessageSink warn;
  // The nth audio stream, counting from 0; none: FFmpeg's choice.
  std::optional<int> audioStream{};
};

class AudioDecoder final : public AudioSource {
 public:
  // Opens a file ("-": standard input, read as a stream and named
  // "standard input"): checks that it exists and can be read, finds its best
  // audio stream and opens the decoder. Throws Error naming the file for a
  // missing, unreadable or empty file, one that is not audio, one without a
  // decoder, a sample rate outside kMinInputRate to kMaxInputRate, or start
  // past the end.
  AudioDecoder(const std::filesystem::path& file, DecoderOptions options);

  // Decodes a file held in memory (the bytes must outlive the decoder);
  // name stands for it in messages.
  AudioDecoder(std::span<const std::uint8_t> bytes, std::string name, DecoderOptions options);

  ~AudioDecoder() override;
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  // Working samples from options.startSample on. At the end, sends the
  // damage warning (if any) and returns 0. Throws Error naming the input when
  // nothing at all decodes, and Interrupted when a signal arrives.
  std::size_t read(std::span<float> left, std::span<float> right) override;

  // From the container's stated length, less the start: an estimate.
  std::optional<std::int64_t> expectedSamples() const override;

  // The input as messages name it.
  const std::string& name() const noexcept;
  // The length the container states, in seconds, if it states one.
  std::optional<double> statedSeconds() const noexcept;
  // kCopiedTags as the input has them (the text's placeholders).
  Tags tags() const { return stream_.copiedTags(); }
  // One of the input's tags (host/decode/stream_decoder.h).
  std::optional<std::string> tag(const std::string& key) const { return stream_.tag(key); }

 private:
  void report();

  StreamDecoder stream_;
  std::int64_t start_;
  MessageSink warn_;
  bool reported_ = false;
};

}  // namespace trevo
