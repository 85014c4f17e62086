// Frame timing in exact integers: which working sample each video frame
// starts at, how many frames a stretch of audio makes, and which frame shows
// a given sample. Every host uses these, so all of them agree frame for frame.
#pragma once

#include <cstdint>

namespace trevo {

// The one rate all hosts work at: every source is resampled to it.
inline constexpr int kWorkingRate = 44100;

// A frame rate num / den frames per second, both positive, in lowest terms.
struct FrameRate {
  std::int64_t num = 30;
  std::int64_t den = 1;

  // The time between frames, for what counts in seconds (the gain follower,
  // progress); never for placing frames, which the integers below do.
  constexpr double seconds() const { return static_cast<double>(den) / static_cast<double>(num); }
  // How long frames frames last, rounded once (frames x den / num).
  constexpr double secondsOf(std::int64_t frames) const
  {
    return static_cast<double>(frames * den) / static_cast<double>(num);
  }
  constexpr bool operator==(const FrameRate&) const = default;
};

// Nanoseconds: GStreamer's and OBS's clock unit (VLC's microseconds are
// these / 1000).
inline constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Frame n shows the audio from sample floor(n * den * kWorkingRate / num),
// computed in integers, so nothing drifts over a long track.
std::int64_t frameStartSample(std::int64_t frame, FrameRate rate);

// The frames of sampleCount samples: ceil(sampleCount * num / (den *
// kWorkingRate)). 1 s at 30 fps gives 30; 3 minutes give 5,400.
std::int64_t frameCount(std::int64_t sampleCount, FrameRate rate);

// The frame that shows sample s: the last one that starts at or before it
// (0 for s < 0).
std::int64_t frameAtSample(std::int64_t s, FrameRate rate);

// Frame n's start and length in nanoseconds from the first frame's:
// n x den / num seconds, rounded down, and the distance to frame n + 1.
std::int64_t frameTime(std::int64_t frame, FrameRate rate);
std::int64_t frameDuration(std::int64_t frame, FrameRate rate);

// Seconds as a whole number of working samples, rounded to the nearest.
std::int64_t secondsToSamples(double seconds);

}  // namespace trevo
