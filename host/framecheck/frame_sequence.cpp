// The fixed render sequence, its audio records and the frame hash.
#include "host/framecheck/frame_sequence.h"

#include "host/common/fnv1a.h"

#include <array>
#include <cstddef>

namespace trevo::framecheck {
namespace {

// Padding and guard words: a value no writer produces (its top byte is set),
// so a stray write shows up whatever it adds.
constexpr std::uint32_t kSentinel = 0xC0FFEE11u;

// Sine of d degrees (0 to 359) times amplitude, by Bhaskara's rational
// approximation: within 0.2 % of the true sine, integer only, and so the
// same on every host build (a libm sin is not).
int integerSine(int degrees, int amplitude)
{
  const int d = degrees % 180;
  const int p = d * (180 - d);
  const int value = 4 * p * amplitude / (40500 - p);
  return degrees < 180 ? value : -value;
}

// xorshift32: small, fast and fully specified.
std::uint32_t nextRandom(std::uint32_t& state)
{
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

std::int8_t asSample(int value)
{
  return static_cast<std::int8_t>(value);
}

// The audio kind and call of each run of steps, in order.
struct Run {
  int count;
  int buffer;
  AudioKind audio;
  Call call;
};

constexpr std::array kRuns{
    Run{8, 0, AudioKind::Silence, Call::Render},      Run{1, 0, AudioKind::Sine, Call::NullPixels},
    Run{16, 1, AudioKind::Sine, Call::Render},        Run{1, 1, AudioKind::Noise, Call::NullAudio},
    Run{16, 0, AudioKind::Noise, Call::Render},       Run{1, 0, AudioKind::Noise, Call::ExtraEntries},
    Run{4, 2, AudioKind::Extremes, Call::Render},     Run{8, 3, AudioKind::Sine, Call::Render},
    Run{2, 5, AudioKind::Noise, Call::Render},        Run{2, 6, AudioKind::Noise, Call::Render},
    Run{24, 2, AudioKind::Noise, Call::Render},       Run{8, 4, AudioKind::Sine, Call::Render},
    Run{16, 7, AudioKind::Sine, Call::Render},        Run{1, 7, AudioKind::Silence, Call::ExtraEntries},
    Run{1, 7, AudioKind::Extremes, Call::NullPixels}, Run{16, 1, AudioKind::Silence, Call::Render},
};

constexpr std::array kBuffers{
    BufferSpec{"320x240", 320, 240, 320, false, false}, BufferSpec{"200x150/256", 200, 150, 256, true, false},
    BufferSpec{"64x48-kept", 64, 48, 64, false, true},  BufferSpec{"3x2/5", 3, 2, 5, true, false},
    BufferSpec{"640x480", 640, 480, 640, false, false}, BufferSpec{"0x10/16", 0, 10, 16, true, false},
    BufferSpec{"16x-4/16", 16, -4, 16, true, false},    BufferSpec{"97x61/100-kept", 97, 61, 100, true, true},
};

}  // namespace

std::string_view name(AudioKind kind)
{
  switch (kind) {
    case AudioKind::Silence:
      return "silence";
    case AudioKind::Sine:
      return "sine";
    case AudioKind::Noise:
      return "noise";
    case AudioKind::Extremes:
      return "extremes";
  }
  return "?";
}

AudioFrame makeAudio(AudioKind kind, int frame)
{
  AudioFrame audio{};
  audio.header = frame;
  switch (kind) {
    case AudioKind::Silence:
      break;
    case AudioKind::Sine: {
      // Loudness and pitch change from frame to frame, so the smoothed level
      // and the ribbon both move.
      const int amplitude = 40 + frame * 13 % 88;
      const int step = 3 + frame % 5;
      for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 512; ++i) {
          const int degrees = (i * step + frame * 37 + ch * 90) % 360;
          audio.samples[ch][i] = asSample(integerSine(degrees, amplitude));
        }
        for (int i = 0; i < 256; ++i) {
          audio.bands[ch][i] = asSample(i < 16 ? (amplitude >> (i / 2)) - ch : 0);
        }
      }
      break;
    }
    case AudioKind::Noise: {
      std::uint32_t state = 0x9E3779B9u ^ (static_cast<std::uint32_t>(frame) * 0x85EBCA6Bu);
      if (state == 0) state = 1;
      audio.header = static_cast<std::int32_t>(nextRandom(state));
      for (auto& channel : audio.samples)
        for (auto& sample : channel) sample = asSample(static_cast<int>(nextRandom(state) >> 24) - 128);
      for (auto& channel : audio.bands)
        for (auto& band : channel) band = asSample(static_cast<int>(nextRandom(state) >> 24) - 128);
      break;
    }
    case AudioKind::Extremes: {
      constexpr std::array<int, 3> kBytes{-128, -1, 127};
      for (int ch = 0; ch < 2; ++ch) {
        for (int i = 0; i < 512; ++i)
          audio.samples[ch][i] = asSample(kBytes[static_cast<std::size_t>((i + frame + ch) % 3)]);
        for (int i = 0; i < 256; ++i) audio.bands[ch][i] = asSample(kBytes[static_cast<std::size_t>((i + frame) % 2)]);
      }
      break;
    }
  }
  return audio;
}

std::span<const BufferSpec> buffers()
{
  return kBuffers;
}

const std::vector<Step>& sequence()
{
  static const std::vector<Step> steps = [] {
    std::vector<Step> result;
    for (const Run& run : kRuns)
      for (int i = 0; i < run.count; ++i) result.push_back({run.buffer, run.audio, run.call});
    return result;
  }();
  return steps;
}

std::vector<std::uint32_t> initialWords(const BufferSpec& shape)
{
  const int rows = shape.height > 0 ? shape.height : 0;
  const auto imageWords = static_cast<std::size_t>(rows) * static_cast<std::size_t>(shape.pitch);
  std::vector<std::uint32_t> words(imageWords + 2 * kGuardWords, kSentinel);
  std::uint32_t* image = words.data() + kGuardWords;
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < shape.width; ++x) {
      const auto ux = static_cast<std::uint32_t>(x);
      const auto uy = static_cast<std::uint32_t>(y);
      image[static_cast<std::size_t>(y) * static_cast<std::size_t>(shape.pitch) + static_cast<std::size_t>(x)] =
          shape.patterned
              ? 0xA5000000u | ((ux * 29u + uy * 3u) & 0xFFu) << 16 | ((uy * 17u) & 0xFFu) << 8 | ((ux ^ uy) & 0xFFu)
              : 0u;
    }
  }
  return words;
}

std::uint64_t fnv1a64(std::span<const std::uint32_t> words)
{
  Fnv1a64 hash;
  hash.addWords(words);
  return hash.value();
}

}  // namespace trevo::framecheck
