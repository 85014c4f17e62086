// The background step: a fade rounds down, so light always fades out, and
// neither step touches words beyond the frame's columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/pixels/fade.h"

namespace {

struct FadeCase {
  float factor;
  std::uint32_t in;
  std::uint32_t out;
};

class Fade : public testing::TestWithParam<FadeCase> {};

TEST_P(Fade, RoundsEveryChannelDown)
{
  const FadeCase& c = GetParam();
  std::uint32_t pixel = c.in;
  trevo::fadePixels(&pixel, 1, 1, 1, trevo::fadeFactor(c.factor));
  EXPECT_EQ(pixel, c.out) << std::hex << c.in;
}

INSTANTIATE_TEST_SUITE_P(Table, Fade,
                         testing::Values(FadeCase{0.9f, 0x00FFFFFF, 0x00E5E5E5},  // 255 -> 229
                                         FadeCase{0.9f, 0x00010101, 0x00000000},  // 1 -> 0
                                         FadeCase{0.9f, 0x000A0B0C,
                                                  0x0008090A},  // 10 -> 8: the factor is just under 0.9
                                         FadeCase{0.5f, 0x00FF0180, 0x007F0040},    // halves, down
                                         FadeCase{0.99f, 0x00010203, 0x00000102},   // never stays lit
                                         FadeCase{0.9f, 0xA5FFFFFF, 0x00E5E5E5}));  // top byte cleared

TEST(Fade, ReachesBlackFromFullWhite)
{
  std::uint32_t pixel = 0x00FFFFFF;
  int frames = 0;
  while (pixel != 0 && frames < 1000) {
    trevo::fadePixels(&pixel, 1, 1, 1, trevo::fadeFactor(0.99f));
    ++frames;
  }
  EXPECT_EQ(pixel, 0u);
  EXPECT_LT(frames, 1000);
}

TEST(Background, ClearAndFadeKeepToTheFrameColumns)
{
  constexpr int kWidth = 5, kHeight = 3, kPitch = 8;
  std::vector<std::uint32_t> words(kPitch * kHeight, 0x00808080u);
  trevo::clearPixels(words.data(), kWidth, kHeight, kPitch);
  for (int i = 0; i < kPitch * kHeight; ++i)
    EXPECT_EQ(words[static_cast<std::size_t>(i)], i % kPitch < kWidth ? 0u : 0x00808080u) << i;
  std::fill(words.begin(), words.end(), 0x00808080u);
  trevo::fadePixels(words.data(), kWidth, kHeight, kPitch, trevo::fadeFactor(0.5f));
  for (int i = 0; i < kPitch * kHeight; ++i)
    EXPECT_EQ(words[static_cast<std::size_t>(i)], i % kPitch < kWidth ? 0x00404040u : 0x00808080u) << i;
}

}  // namespace
