// The fade's SIMD paths against the plain rule, word for word: every
// channel value under every factor, and random frames of awkward widths,
// pitches and alignments whose padding must survive.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "host/pixels/fade.h"

namespace {

using trevo::SimdPath;

// A fixed mark rather than random words, so the last loop of the random-frame test can check the
// padding against a known value.
constexpr std::uint32_t kPadding = 0xA5C3E1F0u;

// Reference is left out because it gives the expected side of each comparison. The list is empty
// where none of the three paths runs.
std::vector<SimdPath> simdPathsThatRun()
{
  std::vector<SimdPath> paths;
  for (SimdPath path : {SimdPath::Sse2, SimdPath::Avx2, SimdPath::Avx512})
    if (trevo::simdPathRuns(path)) paths.push_back(path);
  return paths;
}

class FadePaths : public testing::TestWithParam<SimdPath> {};

TEST_P(FadePaths, MatchTheReferenceForEveryChannelValueAndFactor)
{
  // Each of the 256 values in every channel, with noise in bits 24-31.
  std::vector<std::uint32_t> source(256);
  // For i = 1 the word is 0x9D01FE01. Since 0x9D is odd, the product's low byte also takes each of
  // the 256 values once.
  for (std::uint32_t i = 0; i < 256; ++i) source[i] = (i * 0x9Du & 0xFFu) << 24 | i << 16 | (255 - i) << 8 | i;
  std::vector<std::uint32_t> expected, actual;
  for (std::uint32_t factor = 0; factor < 65536; ++factor) {
    // The fade works in place, so both copies are refilled for every factor.
    expected = source;
    actual = source;
    const int width = static_cast<int>(source.size());
    trevo::fadePixels(expected.data(), width, 1, width, factor, trevo::pixelKernelsFor(SimdPath::Reference));
    trevo::fadePixels(actual.data(), width, 1, width, factor, trevo::pixelKernelsFor(GetParam()));
    // Comparing whole vectors first keeps the word-by-word assertions, 256 for each of 65536
    // factors, to the factor that fails.
    if (expected != actual) {
      for (std::size_t i = 0; i < source.size(); ++i)
        ASSERT_EQ(actual[i], expected[i]) << "factor " << factor << ", word " << std::hex << source[i];
    }
  }
}

TEST_P(FadePaths, MatchTheReferenceOnRandomFramesAndKeepThePadding)
{
  struct Shape {
    int width, height, extraWords, offset;
  };
  // Widths around the lane counts (tails of every length), frames with and
  // without padding, and starts off the vector alignment.
  std::vector<Shape> shapes;
  // Width 6 gives pitch 6 and offset 2, with rows touching; width 7 gives pitch 12 and offset 3.
  for (int width = 1; width <= 40; ++width) shapes.push_back({width, 3, width % 3 == 0 ? 0 : 5, width % 4});
  shapes.push_back({1920, 9, 0, 0});
  shapes.push_back({1366, 7, 2, 1});
  shapes.push_back({641, 5, 0, 3});

  std::mt19937 random(28);
  for (const Shape& s : shapes) {
    const int pitch = s.width + s.extraWords;
    // The words before the first pixel count too: width 7 needs 3 + 12 * 3 = 39.
    const auto words = static_cast<std::size_t>(s.offset + pitch * s.height);
    std::vector<std::uint32_t> expected(words);
    for (auto& w : expected) w = static_cast<std::uint32_t>(random());
    for (int row = 0; row < s.height; ++row)
      for (int column = s.width; column < pitch; ++column)
        expected[static_cast<std::size_t>(s.offset + row * pitch + column)] = kPadding;
    // Copied once the padding is marked, so both fades start from identical words, those before
    // the offset included.
    std::vector<std::uint32_t> actual = expected;
    const std::uint32_t factor = static_cast<std::uint32_t>(random() % 65536);

    trevo::fadePixels(expected.data() + s.offset, s.width, s.height, pitch, factor,
                      trevo::pixelKernelsFor(SimdPath::Reference));
    trevo::fadePixels(actual.data() + s.offset, s.width, s.height, pitch, factor, trevo::pixelKernelsFor(GetParam()));
    SCOPED_TRACE(testing::Message() << s.width << "x" << s.height << " pitch " << pitch << " offset " << s.offset
                                    << " factor " << factor);
    ASSERT_EQ(actual, expected);
    // Equal vectors alone would let through a padding word that both fades changed alike, so the
    // mark itself is checked.
    for (int row = 0; row < s.height; ++row)
      for (int column = s.width; column < pitch; ++column)
        ASSERT_EQ(actual[static_cast<std::size_t>(s.offset + row * pitch + column)], kPadding);
  }
}

INSTANTIATE_TEST_SUITE_P(ThisProcessor, FadePaths, testing::ValuesIn(simdPathsThatRun()),
                         [](const testing::TestParamInfo<SimdPath>& p) {
                           return std::string(trevo::simdPathName(p.param));
                         });
// With an empty path list the suite has no tests, which GoogleTest would otherwise report as a
// failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FadePaths);

TEST(SimdPath, TheFastestIsOneThatRuns)
{
  EXPECT_TRUE(trevo::simdPathRuns(trevo::fastestSimdPath()));
  EXPECT_TRUE(trevo::simdPathRuns(SimdPath::Reference));
}

}  // namespace
