// From the working audio to the module's per-frame audio records, and the
// exact frame timing.
#pragma once

#include <cstdint>
#include <memory>

#include "host/trevo/audio_track.h"
#include "module/module_abi.h"

namespace trevo {

// A frame rate num / den frames per second, both positive.
struct FrameRate {
  std::int64_t num = 30;
  std::int64_t den = 1;
};

// Frame n shows the audio from sample floor(n * den * kWorkingRate / num),
// computed in integers, so nothing drifts over a long track.
std::int64_t frameStartSample(std::int64_t frame, FrameRate rate);

// The frames of a track of sampleCount samples: ceil(sampleCount * num /
// (den * kWorkingRate)). 1 s at 30 fps gives 30; 3 minutes give 5,400.
std::int64_t frameCount(std::int64_t sampleCount, FrameRate rate);

// Builds audio records. Holds the FFT plan and its buffers, so make one and
// reuse it for every frame (not thread safe; one per thread).
class AudioFrameBuilder {
 public:
  AudioFrameBuilder();
  ~AudioFrameBuilder();
  AudioFrameBuilder(const AudioFrameBuilder&) = delete;
  AudioFrameBuilder& operator=(const AudioFrameBuilder&) = delete;

  // The record of the 512 samples from startSample on (zeros past the end):
  // header 0; samples = round(clamp(gain * x, -1, 1) * 127); bands = bins 0
  // to 255 of a periodic-Hann 512-point FFT of the same scaled, clamped
  // samples, as amplitude A (a sine of amplitude A on its bin, or DC of A,
  // reads A) on a dB scale: round((20 log10 A + 60) / 60 * 127), held to 0..127,
  // so -60 dB and below is 0 and full scale is 127. NaN samples count as 0.
  void build(const AudioTrack& track, std::int64_t startSample, float gain, AudioFrame& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo
