// The frame pump: private module instances are independent, and a pump
// draws what direct calls to the module draw.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/fnv1a.h"
#include "host/visual/loaded_visualiser.h"

namespace {

constexpr int kWidth = 96, kHeight = 64;

std::vector<float> tone(int frame, double hz)
{
  std::vector<float> samples(512);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<float>(0.6 * std::sin(hz * static_cast<double>(frame * 1470 + static_cast<int>(i)) / 7000.0));
  return samples;
}

std::uint64_t drawFrame(trevo::Visualiser& v, std::vector<std::uint32_t>& pixels, int frame)
{
  const auto left = tone(frame, 440), right = tone(frame, 660);
  v.render(pixels.data(), kWidth, kHeight, kWidth, left, right);
  trevo::Fnv1a64 hash;
  hash.addWords(pixels);
  return hash.value();
}

trevo::VisualiserSettings settings()
{
  trevo::VisualiserSettings s;
  s.trails = 0.8f;  // so each frame depends on the ones before
  return s;
}

const trevo::ModuleFile kPrivate{TREVO_REAL_MODULE, trevo::ModuleInstance::Private};

TEST(Visualiser, PrivateInstancesRenderInterleavedAsOneAlone)
{
  std::vector<std::uint64_t> alone;
  {
    trevo::LoadedVisualiser v(kPrivate, settings());
    std::vector<std::uint32_t> pixels(kWidth * kHeight);
    for (int n = 0; n < 40; ++n) alone.push_back(drawFrame(v, pixels, n));
  }
  trevo::LoadedVisualiser a(kPrivate, settings());
  trevo::LoadedVisualiser b(kPrivate, settings());
  std::vector<std::uint32_t> pa(kWidth * kHeight), pb(kWidth * kHeight);
  for (int n = 0; n < 40; ++n) {
    ASSERT_EQ(drawFrame(a, pa, n), alone[static_cast<std::size_t>(n)]) << "frame " << n;
    ASSERT_EQ(drawFrame(b, pb, n), alone[static_cast<std::size_t>(n)]) << "frame " << n;
  }
  EXPECT_EQ(a.framesDrawn(), 40);
}

TEST(Visualiser, PrivateCopiesAreRemovedAtUnload)
{
  std::filesystem::path copy;
  {
    trevo::LoadedVisualiser v(kPrivate, settings());
    // The copy lives in a folder named for this process.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      if (entry.path().filename().string().starts_with("trevo-module-" + std::to_string(getpid()) + "-"))
        copy = entry.path();
    ASSERT_FALSE(copy.empty());
  }
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// With a fixed gain and with the automatic one: the pump's record is the
// builder's at the gain that a free-standing AutoGain gives for the same
// samples, and its picture the module's own.
TEST(Visualiser, DrawsWhatDirectCallsDraw)
{
  for (const std::optional<float> gain :
       {std::optional<float>(1.0f), std::optional<float>(0.3f), std::optional<float>()}) {
    SCOPED_TRACE(gain ? std::to_string(*gain) : "auto");
    auto s = settings();
    s.gain = gain ? trevo::GainMode::fixed(*gain) : trevo::GainMode();
    trevo::LoadedVisualiser pump(kPrivate, s);
    trevo::LoadedModule direct(TREVO_REAL_MODULE, trevo::ModuleInstance::Private);
    direct.init();  // this test thread has drawn no random numbers yet
    trevo::AudioRecordBuilder builder;
    trevo::AutoGain autoGain;
    std::vector<std::uint32_t> a(kWidth * kHeight), b(kWidth * kHeight);
    for (int n = 0; n < 10; ++n) {
      drawFrame(pump, a, n);
      for (std::uint32_t& p : b)
        p = (((p & 0xff) * 52428u >> 16)) | (((p >> 8 & 0xff) * 52428u >> 16) << 8) |
            (((p >> 16 & 0xff) * 52428u >> 16) << 16);
      AudioFrame record{};
      const auto left = tone(n, 440), right = tone(n, 660);
      const float g = gain ? *gain : autoGain.next(left, right);
      EXPECT_EQ(pump.lastGain(), g);
      builder.build(left, right, g, record);
      ASSERT_TRUE(direct.render(b.data(), kWidth, kHeight, kWidth, record));
      ASSERT_EQ(a, b) << "frame " << n;
      EXPECT_EQ(std::memcmp(&record, &pump.lastRecord(), sizeof record), 0);
    }
  }
}

}  // namespace
