// The box pass against the mean it stands for, worked out window by window,
// for both edges, every kind of value, rows and columns, radii from 0 to
// past the line's length; and what each edge is chosen for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "host/pixels/box_pass.h"

namespace {

using trevo::BoxEdge;
using trevo::BoxLines;

// The rounded mean of the window around i, read straight from the line.
std::uint32_t windowMean(const std::vector<std::uint32_t>& line, int i, int radius, BoxEdge edge)
{
  const int length = static_cast<int>(line.size());
  std::uint32_t sum = 0;
  for (int j = i - radius; j <= i + radius; ++j) {
    if (edge == BoxEdge::Clamp) {
      sum += line[static_cast<std::size_t>(std::clamp(j, 0, length - 1))];
    } else if (j >= 0 && j < length) {
      sum += line[static_cast<std::size_t>(j)];
    }
  }
  const auto span = static_cast<std::uint32_t>(2 * radius + 1);
  return (sum + span / 2) / span;
}

// One channel of every value of an image, as the mean the pass must give:
// along rows or columns of a width x height image.
template <typename Channel>
std::vector<std::uint32_t> expectedPass(int width, int height, bool rows, int radius, BoxEdge edge, Channel channel)
{
  std::vector<std::uint32_t> out(static_cast<std::size_t>(width * height));
  const int lines = rows ? height : width, length = rows ? width : height;
  for (int l = 0; l < lines; ++l) {
    std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
    const auto index = [&](int i) { return static_cast<std::size_t>(rows ? l * width + i : i * width + l); };
    for (int i = 0; i < length; ++i) line[static_cast<std::size_t>(i)] = channel(index(i));
    for (int i = 0; i < length; ++i) out[index(i)] = windowMean(line, i, radius, edge);
  }
  return out;
}

struct Size {
  int width, height;
};
const Size kSizes[] = {{1, 1}, {2, 3}, {7, 5}, {16, 9}, {33, 2}};

class BoxPass : public testing::TestWithParam<BoxEdge> {};

TEST_P(BoxPass, EveryKindOfValueGetsItsWindowsRoundedMean)
{
  const BoxEdge edge = GetParam();
  std::mt19937 random(5);
  for (const Size& size : kSizes) {
    for (const bool rows : {true, false}) {
      const BoxLines lines =
          rows ? BoxLines{size.height, size.width, 1, size.width} : BoxLines{size.width, size.height, size.width, 1};
      for (int radius : {0, 1, 2, 5, 40}) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << (rows ? " rows" : " columns")
                                        << " radius " << radius);
        const auto count = static_cast<std::size_t>(size.width * size.height);
        std::vector<std::uint8_t> bytes(count);
        std::vector<std::uint16_t> shorts(count);
        std::vector<std::uint32_t> words(count);
        for (std::size_t i = 0; i < count; ++i) {
          bytes[i] = static_cast<std::uint8_t>(random());
          shorts[i] = static_cast<std::uint16_t>(random());
          words[i] = static_cast<std::uint32_t>(random());
        }
        const auto byteMeans = expectedPass(size.width, size.height, rows, radius, edge,
                                            [&](std::size_t i) { return std::uint32_t{bytes[i]}; });
        const auto shortMeans = expectedPass(size.width, size.height, rows, radius, edge,
                                             [&](std::size_t i) { return std::uint32_t{shorts[i]}; });
        std::vector<std::uint32_t> wordMeans(count, 0);
        for (int c = 0; c < 3; ++c) {
          const auto means = expectedPass(size.width, size.height, rows, radius, edge,
                                          [&](std::size_t i) { return (words[i] >> (8 * c)) & 0xFFu; });
          for (std::size_t i = 0; i < count; ++i) wordMeans[i] |= means[i] << (8 * c);
        }

        std::vector<std::uint8_t> byteScratch;
        std::vector<std::uint16_t> shortScratch;
        std::vector<std::uint32_t> wordScratch;
        trevo::boxPass(bytes.data(), lines, radius, edge, byteScratch);
        trevo::boxPass(shorts.data(), lines, radius, edge, shortScratch);
        trevo::boxPassRgb(words.data(), lines, radius, edge, wordScratch);
        for (std::size_t i = 0; i < count; ++i) {
          ASSERT_EQ(bytes[i], byteMeans[i]) << "byte " << i;
          ASSERT_EQ(shorts[i], shortMeans[i]) << "short " << i;
          ASSERT_EQ(words[i], wordMeans[i]) << "word " << i;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, BoxPass, testing::Values(BoxEdge::Clamp, BoxEdge::Zero),
                         [](const auto& p) { return p.param == BoxEdge::Clamp ? "Clamp" : "Zero"; });

// A backdrop's border keeps its colour; a shadow fades into nothing at the
// surface's edge.
TEST(BoxPass, ClampKeepsAnEvenLineAndZeroDarkensItsEnds)
{
  std::vector<std::uint32_t> line(6, 0x00C08040u);
  std::vector<std::uint32_t> scratch;
  trevo::boxPassRgb(line.data(), {1, 6, 1, 6}, 2, BoxEdge::Clamp, scratch);
  EXPECT_EQ(line, std::vector<std::uint32_t>(6, 0x00C08040u));

  std::vector<std::uint8_t> alpha(6, 250);
  std::vector<std::uint8_t> bytes;
  trevo::boxPass(alpha.data(), {1, 6, 1, 6}, 2, BoxEdge::Zero, bytes);
  EXPECT_EQ(alpha, (std::vector<std::uint8_t>{150, 200, 250, 250, 200, 150}));
}

}  // namespace
