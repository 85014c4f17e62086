// Audio fixtures made at test time: WAV files written here, other formats
// encoded from them with the ffmpeg command line, and a way to measure a
// tone's level in a decoded track.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "host/audio/audio_decoder.h"
#include "host/audio/audio_record.h"
#include "host/audio/audio_source.h"

namespace trevo::testing {

// A whole file through the streaming decoder, from the start.
inline AudioTrack decodeWhole(const std::filesystem::path& file, const MessageSink& warn, std::int64_t startSample = 0)
{
  AudioDecoder decoder(file, DecoderOptions{startSample, warn});
  return readAll(decoder);
}

// The record of the frame that starts at sample start of a track in memory
// (zeros before its beginning and after its end).
inline void buildAt(AudioRecordBuilder& builder, const AudioTrack& track, std::int64_t start, float gain,
                    AudioFrame& out)
{
  std::vector<float> left(kRecordSamples, 0.0f), right(kRecordSamples, 0.0f);
  for (std::int64_t i = 0; i < kRecordSamples; ++i) {
    const std::int64_t at = start + i;
    if (at < 0 || at >= track.sampleCount()) continue;
    left[static_cast<std::size_t>(i)] = track.left[static_cast<std::size_t>(at)];
    right[static_cast<std::size_t>(i)] = track.right[static_cast<std::size_t>(at)];
  }
  builder.build(left, right, gain, out);
}

inline std::filesystem::path scratchFile(const std::string& name)
{
  std::filesystem::create_directories(TEST_SCRATCH_DIR);
  return std::filesystem::path(TEST_SCRATCH_DIR) / name;
}

enum class WavSamples { Int16, Float32 };

// sample(frame, channel) in [-1, 1].
inline void writeWav(const std::filesystem::path& file, int rate, int channels, std::int64_t frames,
                     const std::function<double(std::int64_t, int)>& sample, WavSamples kind = WavSamples::Int16)
{
  const int bytesPerSample = kind == WavSamples::Int16 ? 2 : 4;
  const auto dataBytes = static_cast<std::uint32_t>(frames * channels * bytesPerSample);
  std::ofstream out(file, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(kind == WavSamples::Int16 ? 1 : 3);
  u16(static_cast<std::uint16_t>(channels));
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate * channels * bytesPerSample));
  u16(static_cast<std::uint16_t>(channels * bytesPerSample));
  u16(static_cast<std::uint16_t>(8 * bytesPerSample));
  out.write("data", 4);
  u32(dataBytes);
  for (std::int64_t f = 0; f < frames; ++f) {
    for (int c = 0; c < channels; ++c) {
      const double v = sample(f, c);
      if (kind == WavSamples::Int16) {
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))));
      } else {
        const auto x = static_cast<float>(v);
        out.write(reinterpret_cast<const char*>(&x), 4);
      }
    }
  }
}

// Chords over a bass with a little noise, quietDb below full level for the
// first half and 12 dB louder for the second: something like music, at a
// level that does not clip.
inline AudioTrack stepFixture(double seconds, double quietDb)
{
  AudioTrack track;
  const auto n = static_cast<std::size_t>(seconds * kWorkingRate);
  std::uint32_t state = 3;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kWorkingRate;
    const double db = i < n / 2 ? quietDb : quietDb + 12;
    state = state * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(state >> 8) / 8388608.0 - 1) * 0.05;
    const double pulse = 0.6 + 0.4 * std::cos(2 * std::numbers::pi * 2 * t);
    const double chord = 0.4 * std::sin(2 * std::numbers::pi * 110 * t) +
                         0.25 * std::sin(2 * std::numbers::pi * 440 * t) * pulse +
                         0.15 * std::sin(2 * std::numbers::pi * 1760 * t) + noise;
    const double s = chord * std::pow(10.0, db / 20);
    track.left.push_back(static_cast<float>(s));
    track.right.push_back(static_cast<float>(0.8 * s));
  }
  return track;
}

// A track as a 32-bit float WAV at the working rate: decoded, the same samples.
inline void writeFloatWav(const std::filesystem::path& file, const AudioTrack& track)
{
  writeWav(
      file, kWorkingRate, 2, track.sampleCount(),
      [&](std::int64_t f, int c) { return (c == 0 ? track.left : track.right)[static_cast<std::size_t>(f)]; },
      WavSamples::Float32);
}

// Runs the ffmpeg command line quietly; true when it succeeded.
inline bool ffmpeg(const std::string& arguments)
{
  const std::string command =
      std::string("\"") + TREVO_FFMPEG + "\" -nostdin -hide_banner -loglevel error -y " + arguments;
  return std::system(command.c_str()) == 0;
}

inline std::string quoted(const std::filesystem::path& file)
{
  return "\"" + file.string() + "\"";
}

// The amplitude of a tone of hz in channel samples [from, from + count):
// a single DFT bin, exact for tones with whole cycles in the span.
inline double toneLevel(const std::vector<float>& channel, std::int64_t from, std::int64_t count, double hz)
{
  std::complex<double> sum;
  for (std::int64_t n = 0; n < count; ++n) {
    const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / kWorkingRate;
    sum += static_cast<double>(channel[static_cast<std::size_t>(from + n)]) * std::polar(1.0, -phase);
  }
  return 2.0 * std::abs(sum) / static_cast<double>(count);
}

// Deterministic bytes for files that are nothing in particular.
inline std::string noiseBytes(std::size_t size, std::uint32_t seed)
{
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

}  // namespace trevo::testing
