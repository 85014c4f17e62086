// Pushed audio into the working format. A player hands its plugin the
// sound as it plays it: interleaved floats at the file's own rate, with the
// file's own channels. The pictures are drawn from 44.1 kHz stereo, made by
// the same rules as the decoder's (libswresample; mono to both sides at full
// level, more channels mixed down), so that a file at the working rate gives
// exactly the samples `trevo render` works with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace trevo {

// Working samples out of one conversion step: interleaved, 1 or 2 channels
// (mono only when the input is mono at the working rate, which the frame grid
// takes as it is).
struct WorkingSamples {
  const float* interleaved = nullptr;
  std::int64_t count = 0;  // per channel
  int channels = 2;
};

// Interleaved samples (1 or 2 channels) as the two sides the records are
// built from: mono feeds both, of two the first is left.
void splitSides(const float* interleaved, std::size_t count, int channels, float* left, float* right);

class WorkingConverter {
 public:
  // order: each interleaved channel's FFmpeg channel bit (AV_CH_*), in the
  // order the samples hold them; all 0: FFmpeg's default layout for the
  // count. Throws Error for a rate outside kMinInputRate..kMaxInputRate, no
  // channels, or a layout libswresample will not convert.
  WorkingConverter(int rate, std::vector<std::uint64_t> order);
  ~WorkingConverter();
  WorkingConverter(WorkingConverter&&) noexcept;
  WorkingConverter& operator=(WorkingConverter&&) noexcept;

  // Converts count samples per channel. The result stays valid until the
  // next call. At the working rate with 1 or 2 channels, the input itself.
  WorkingSamples convert(const float* interleaved, std::int64_t count);
  // What the resampler still holds, at the end of the audio.
  WorkingSamples flush();
  // Starts again with nothing held (after a seek).
  void reset();

  bool passesThrough() const noexcept { return resampler_ == nullptr; }
  // Working samples the resampler holds back (its filter's delay): the
  // newest sample out is this many working samples older than the newest
  // one in. For a host that places samples by time.
  std::int64_t delay() const;

 private:
  struct Resampler;
  std::unique_ptr<Resampler> resampler_;
  int channels_;
};

}  // namespace trevo
