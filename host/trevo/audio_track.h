// Decoded audio in the host's one working format: 44,100 Hz, two channels of
// float samples in [-1, 1] (mono is duplicated to both).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace trevo {

inline constexpr int kWorkingRate = 44100;

struct AudioTrack {
  std::vector<float> left;
  std::vector<float> right;   // same length as left

  std::int64_t sampleCount() const { return static_cast<std::int64_t>(left.size()); }
  double seconds() const { return static_cast<double>(left.size()) / kWorkingRate; }
};

// Decodes a whole file with libavformat/libavcodec and resamples it with
// libswresample. Throws trevo::Error (message names the file) for a missing or
// unreadable file, a file with no audio stream, or one with no samples at
// all. A stream that breaks off mid-way keeps what was decoded and calls
// warn once with a line that says where it broke.
AudioTrack decodeAudioFile(const std::filesystem::path& file,
                           const std::function<void(const std::string&)>& warn);

// The built-in demo: about 20 s of music-like sound (a beat, a bass line,
// chords), the same every time.
AudioTrack makeDemoTrack();

}  // namespace trevo
