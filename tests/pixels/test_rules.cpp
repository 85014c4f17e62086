// The plain rules of the pixel kernels that are more than their own
// definition: the enlargement's rows against its pixel-by-pixel rule, the
// light's add as the module's saturating add, light over the scene and
// text over the frame on known pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "host/media/saturating_add.h"
#include "host/pixels/blend_over.h"
#include "host/pixels/light_add.h"
#include "host/pixels/light_over.h"
#include "host/pixels/scale_up.h"

namespace {

TEST(ScaleUpNearest, MatchesTheReferenceOnRandomFrames)
{
  std::mt19937 random(7);
  struct Case {
    int width, height, sourcePitch, factor, targetExtra;
  };
  const Case cases[] = {{1, 1, 1, 1, 0}, {5, 3, 7, 2, 3}, {17, 9, 17, 3, 0}, {64, 36, 70, 4, 5}, {2, 2, 2, 64, 1}};
  for (const Case& c : cases) {
    std::vector<std::uint32_t> source(static_cast<std::size_t>(c.sourcePitch * c.height));
    for (auto& word : source) word = static_cast<std::uint32_t>(random());
    const int pitch = c.width * c.factor + c.targetExtra;
    const auto size = static_cast<std::size_t>(pitch * c.height * c.factor);
    // Words past each row's end must stay as they were.
    std::vector<std::uint32_t> fast(size, 0xDEADBEEF);
    std::vector<std::uint32_t> plain(size, 0xDEADBEEF);
    trevo::scaleUpNearest(source.data(), c.width, c.height, c.sourcePitch, c.factor, fast.data(), pitch);
    trevo::scaleUpNearestReference(source.data(), c.width, c.height, c.sourcePitch, c.factor, plain.data(), pitch);
    EXPECT_EQ(fast, plain) << c.width << "x" << c.height << " by " << c.factor;
  }
}

TEST(LightAdd, FastPathEqualsThePlainRuleOnRandomFrames)
{
  std::mt19937 random(24);
  for (std::size_t count : {0u, 1u, 3u, 4u, 5u, 17u, 1000u}) {
    std::vector<std::uint32_t> picture(count), light(count), fast(count), plain(count);
    for (std::size_t i = 0; i < count; ++i) {
      picture[i] = static_cast<std::uint32_t>(random());
      // Bright light too, so that sums saturate.
      light[i] = i % 3 == 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(random());
    }
    trevo::addLight(picture.data(), light.data(), fast.data(), count);
    trevo::addLightReference(picture.data(), light.data(), plain.data(), count);
    EXPECT_EQ(fast, plain) << count;
    for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(plain[i], trevo::saturatingAdd(picture[i], light[i]));
  }
}

TEST(LightOver, AlphaIsTheBrightestChannelAndTheColourStays)
{
  EXPECT_EQ(trevo::lightOverPixel(0x00000000), 0x00000000u);
  EXPECT_EQ(trevo::lightOverPixel(0x00FFFFFF), 0xFFFFFFFFu);
  EXPECT_EQ(trevo::lightOverPixel(0x00C86400), 0xC8C86400u);
  EXPECT_EQ(trevo::lightOverPixel(0x00102030), 0x30102030u);
  EXPECT_EQ(trevo::lightOverPixel(0x7F000001), 0x01000001u) << "the top byte as drawn does not count";
  const std::uint32_t frame[6] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00010203, 0, 0};
  std::uint8_t out[2 * 16] = {};
  trevo::lightOverRows(frame, 2, 2, 3, out, 16);  // pitch 3 words in, 16 bytes out
  std::uint32_t word = 0;
  std::memcpy(&word, out + 16, 4);
  EXPECT_EQ(word, 0x03010203u);
}

struct BlendCase {
  std::uint32_t frame, text, out;
};

class BlendOver : public testing::TestWithParam<BlendCase> {};

TEST_P(BlendOver, AddsTheTextToWhatItsAlphaLeavesOfTheFrame)
{
  const BlendCase& c = GetParam();
  EXPECT_EQ(trevo::blendOver(c.frame, c.text), c.out) << std::hex << c.frame << " under " << c.text;
}

INSTANTIATE_TEST_SUITE_P(Table, BlendOver,
                         testing::Values(BlendCase{0x00123456, 0x00000000, 0x00123456},  // no text: the frame
                                         BlendCase{0x00123456, 0xFFFFFFFF, 0x00FFFFFF},  // opaque white covers
                                         BlendCase{0x00FFFFFF, 0xFF000000, 0x00000000},  // opaque black covers
                                         // half black shadow: 255 * 127 / 255 rounded, 200 -> 100
                                         BlendCase{0x00FFC800, 0x80000000, 0x007F6400},
                                         // a colour above its alpha is held at 255
                                         BlendCase{0x00FFFFFF, 0x80FFFFFF, 0x00FFFFFF}));

}  // namespace
