// Frame timing: exact over long tracks and NTSC rates, and the frame that
// shows a sample agrees with where frames start.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>

#include "host/common/frame_timing.h"

namespace {

using trevo::FrameRate;

constexpr FrameRate k30{30, 1};
constexpr FrameRate kNtsc{30000, 1001};

struct Timing {
  const char* label;
  std::int64_t samples;
  FrameRate rate;
  std::int64_t frames;
};

void PrintTo(const Timing& t, std::ostream* os)
{
  *os << t.label;
}

class FrameTiming : public testing::TestWithParam<Timing> {};

TEST_P(FrameTiming, CountCoversTheTrackExactly)
{
  const Timing& t = GetParam();
  EXPECT_EQ(trevo::frameCount(t.samples, t.rate), t.frames);
  // The last frame starts inside the audio, the one after it past the end.
  if (t.frames > 0) {
    EXPECT_LT(trevo::frameStartSample(t.frames - 1, t.rate), t.samples);
  }
  EXPECT_GE(trevo::frameStartSample(t.frames, t.rate), t.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, FrameTiming,
    testing::Values(Timing{"empty", 0, k30, 0}, Timing{"oneSample", 1, k30, 1}, Timing{"s1at30", 44100, k30, 30},
                    Timing{"s1atNtsc", 44100, kNtsc, 30}, Timing{"s2_5at30", 110250, k30, 75},
                    Timing{"s2_5atNtsc", 110250, kNtsc, 75}, Timing{"s61at30", 61 * 44100, k30, 1830},
                    Timing{"s61atNtsc", 61 * 44100, kNtsc, 1829}, Timing{"m3at30", 180 * 44100, k30, 5400},
                    Timing{"m3atNtsc", 180 * 44100, kNtsc, 5395}, Timing{"oneSampleMoreThan1s", 44101, k30, 31},
                    Timing{"s1at24", 44100, FrameRate{24, 1}, 24},
                    Timing{"s10at23_976", 441000, FrameRate{24000, 1001}, 240}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(FrameStartSample, IsExactAndDoesNotDrift)
{
  EXPECT_EQ(trevo::frameStartSample(1, k30), 1470);
  EXPECT_EQ(trevo::frameStartSample(1, kNtsc), 1471);  // 1471.47 rounded down
  EXPECT_EQ(trevo::frameStartSample(2, kNtsc), 2942);  // 2942.94 rounded down
  // Every 30,000 NTSC frames are exactly 1,001 s, however far into a track.
  for (std::int64_t n : {0LL, 12345LL, 10'000'000LL, 3'000'000'000LL})
    EXPECT_EQ(trevo::frameStartSample(n + 30000, kNtsc) - trevo::frameStartSample(n, kNtsc), 1001 * 44100)
        << "from frame " << n;
}

// frameAtSample inverts frameStartSample: the frame shown at s starts at
// or before s, and the next one starts after it.
TEST(FrameAtSample, IsTheLastFrameStartingAtOrBeforeTheSample)
{
  std::mt19937_64 random(7);
  const FrameRate rates[] = {k30, kNtsc, {24000, 1001}, {1000, 1}, {1, 1}, {7, 3}};
  for (const FrameRate rate : rates) {
    for (int i = 0; i < 2000; ++i) {
      const auto s = static_cast<std::int64_t>(random() % (1ull << (i % 40 + 1)));
      const std::int64_t n = trevo::frameAtSample(s, rate);
      ASSERT_LE(trevo::frameStartSample(n, rate), s) << s;
      ASSERT_GT(trevo::frameStartSample(n + 1, rate), s) << s;
    }
    EXPECT_EQ(trevo::frameAtSample(-5, rate), 0);
  }
  EXPECT_EQ(trevo::frameAtSample(1469, k30), 0);
  EXPECT_EQ(trevo::frameAtSample(1470, k30), 1);
}

}  // namespace
