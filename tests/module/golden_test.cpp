// Golden frames: whole frames of fixed audio, hashed and compared with the
// checked-in golden_frames.txt. When the picture changes on purpose, run
// scripts/update-golden and review the file's diff.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/common/fnv1a.h"
#include "module_copy.h"

namespace trevo::test {
namespace {

// FNV-1a, 64 bits, over the buffer's words as little-endian bytes. The pitch
// padding is part of it: the module must not touch it.
std::uint64_t HashWords(const std::vector<std::uint32_t>& words)
{
  Fnv1a64 hash;
  hash.addWords(words);
  return hash.value();
}

struct Sequence {
  const char* name;
  int width, height, pitch;
  int frames;
  std::function<void(int frame, AudioFrame&)> audio;
  std::function<std::uint32_t(int column, int row)> background;
};

void Silence(int, AudioFrame& audio)
{
  std::memset(&audio, 0, sizeof audio);
}

// A 440 Hz-like tone at 44.1 kHz, 1,470 samples a frame (30 fps), with a
// spectrum that peaks in the first bands.
void Sine(int frame, AudioFrame& audio)
{
  std::memset(&audio, 0, sizeof audio);
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < 512; ++i) {
      const double t = (frame * 1470.0 + i) / 44100.0;
      audio.samples[ch][i] = static_cast<std::int8_t>(std::lround(110.0 * std::sin(6.283185307179586 * 440.0 * t)));
    }
    for (int i = 0; i < 256; ++i) audio.bands[ch][i] = static_cast<std::int8_t>(i == 2 ? 120 : i < 6 ? 40 : 3);
  }
}

// Seeded noise over every byte, header included.
void Noise(int frame, AudioFrame& audio)
{
  std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(frame) * 2654435761u;
  auto* bytes = reinterpret_cast<unsigned char*>(&audio);
  for (std::size_t i = 0; i < sizeof audio; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<unsigned char>(state >> 24);
  }
}

std::uint32_t Black(int, int)
{
  return 0;
}

// A non-black host buffer with junk in bits 24-31.
std::uint32_t Gradient(int column, int row)
{
  return 0xA5000000u |
         static_cast<std::uint32_t>(((column * 3) & 0xFF) << 16 | ((row * 5) & 0xFF) << 8 | ((column + row) & 0x7F));
}

const std::vector<Sequence>& Sequences()
{
  static const std::vector<Sequence> sequences = {
      {"silence-320x240", 320, 240, 320, 30, Silence, Black},
      {"sine-640x480", 640, 480, 640, 30, Sine, Black},
      {"noise-333x211-pitch347", 333, 211, 347, 30, Noise, Gradient},
  };
  return sequences;
}

bool Recorded(int frame)
{
  return frame == 1 || frame == 2 || frame == 10 || frame == 30;
}

// Each sequence runs in a fresh copy of the module, so the lines do not
// depend on each other's order.
std::vector<std::string> ComputeLines()
{
  std::vector<std::string> lines;
  for (const Sequence& sequence : Sequences()) {
    ModuleCopy module;
    const ModuleDescriptor& d = module.descriptor();
    d.init();
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(sequence.pitch * sequence.height));
    AudioFrame audio;
    for (int frame = 1; frame <= sequence.frames; ++frame) {
      for (int row = 0; row < sequence.height; ++row) {
        for (int column = 0; column < sequence.pitch; ++column) {
          pixels[static_cast<std::size_t>(row * sequence.pitch + column)] = sequence.background(column, row);
        }
      }
      sequence.audio(frame, audio);
      if (d.render(pixels.data(), sequence.width, sequence.height, sequence.pitch, &audio) != 1) {
        ADD_FAILURE() << sequence.name << ": render refused frame " << frame;
      }
      if (Recorded(frame)) {
        char line[128];
        std::snprintf(line, sizeof line, "%s %d %016llx", sequence.name, frame,
                      static_cast<unsigned long long>(HashWords(pixels)));
        lines.emplace_back(line);
      }
    }
  }
  return lines;
}

std::vector<std::string> ReadGolden()
{
  std::ifstream in(TREVO_GOLDEN_FILE);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

TEST(GoldenFrames, MatchTheCheckedInHashes)
{
  const std::vector<std::string> computed = ComputeLines();
  if (std::getenv("TREVO_PRINT_GOLDEN") != nullptr) {
    std::cout << "# Frame hashes of trevo.svp: sequence, frame, FNV-1a 64 of the buffer.\n"
                 "# Written by scripts/update-golden; change only on purpose.\n";
    for (const std::string& line : computed) std::cout << line << '\n';
    return;
  }
  const std::vector<std::string> golden = ReadGolden();
  ASSERT_FALSE(golden.empty()) << "no golden hashes in " << TREVO_GOLDEN_FILE << "; run scripts/update-golden";
  EXPECT_EQ(computed, golden) << "the picture changed; if that was meant, run scripts/update-golden "
                                 "and review the diff of "
                              << TREVO_GOLDEN_FILE;
}

// The picture is a pure function of the calls: a second run agrees.
TEST(GoldenFrames, Repeatable)
{
  EXPECT_EQ(ComputeLines(), ComputeLines());
}

}  // namespace
}  // namespace trevo::test
