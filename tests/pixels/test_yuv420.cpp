// The 4:2:0 conversion: the plain rule against the exact BT.709 formulas in
// double precision, and every SIMD path this processor runs against the
// plain rule, byte for byte, on random frames whose padding must survive,
// converting alone and clearing the frame as it goes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "host/pixels/yuv420.h"

namespace {

using trevo::Bgr0Image;
using trevo::SimdPath;
using trevo::Yuv420Planes;

constexpr std::uint8_t kUntouched = 0xA5;

// A source with a wider pitch than its width and noise in bits 24-31 and in
// the padding, and destination planes with spare bytes after every row.
struct Frame {
  int width, height;
  std::ptrdiff_t pitch;
  std::vector<std::uint32_t> pixels;
  std::ptrdiff_t yStride, cStride;
  std::vector<std::uint8_t> y, u, v;

  Frame(int w, int h, int extraWords = 5, int extraBytes = 7)
      : width(w),
        height(h),
        pitch(w + extraWords),
        pixels(static_cast<std::size_t>(pitch * h)),
        yStride(w + extraBytes),
        cStride(w / 2 + extraBytes),
        y(static_cast<std::size_t>(yStride * h), kUntouched),
        u(static_cast<std::size_t>(cStride * (h / 2)), kUntouched),
        v(static_cast<std::size_t>(cStride * (h / 2)), kUntouched)
  {}
  std::uint32_t& at(int column, int row) { return pixels[static_cast<std::size_t>(row * pitch + column)]; }
  Bgr0Image image() const { return {pixels.data(), width, height, pitch}; }
  Yuv420Planes planes() { return {y.data(), u.data(), v.data(), yStride, cStride, cStride}; }
  int lumaAt(int column, int row) const { return y[static_cast<std::size_t>(row * yStride + column)]; }
  int uAt(int column, int row) const { return u[static_cast<std::size_t>(row * cStride + column)]; }
  int vAt(int column, int row) const { return v[static_cast<std::size_t>(row * cStride + column)]; }
};

void FillRandom(Frame& frame, std::mt19937& random)
{
  for (auto& p : frame.pixels) p = static_cast<std::uint32_t>(random());
}

double Channel(std::uint32_t p, int shift)
{
  return static_cast<double>((p >> shift) & 0xFF);
}

// The exact BT.709 limited-range values, before rounding.
struct Exact {
  double y, u, v;
};
Exact ExactOf(double r, double g, double b)
{
  constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  const double luma = kr * r + kg * g + kb * b;
  return {16 + 219 * luma / 255, 128 + 224 * (b - luma) / (255 * 2 * (1 - kb)),
          128 + 224 * (r - luma) / (255 * 2 * (1 - kr))};
}

TEST(Yuv420Reference, KnownColoursGiveTheirLimitedRangeValues)
{
  struct Case {
    std::uint32_t colour;
    int y, u, v;
  };
  const Case cases[] = {
      {0x000000, 16, 128, 128}, {0xFFFFFF, 235, 128, 128}, {0x808080, 126, 128, 128},  {0xFF0000, 63, 102, 240},
      {0x00FF00, 173, 42, 26},  {0x0000FF, 32, 240, 118},  {0xFF000000, 16, 128, 128},  // bits 24-31 are not light
  };
  for (const Case& c : cases) {
    Frame frame(2, 2);
    for (int row = 0; row < 2; ++row)
      for (int column = 0; column < 2; ++column) frame.at(column, row) = c.colour;
    trevo::convertToYuv420Reference(frame.image(), frame.planes());
    SCOPED_TRACE(testing::Message() << std::hex << c.colour);
    EXPECT_EQ(frame.lumaAt(0, 0), c.y);
    EXPECT_EQ(frame.lumaAt(1, 1), c.y);
    EXPECT_EQ(frame.uAt(0, 0), c.u);
    EXPECT_EQ(frame.vAt(0, 0), c.v);
  }
}

TEST(Yuv420Reference, StaysWithinHalfAStepOfTheExactConversion)
{
  std::mt19937 random(7);
  Frame frame(64, 48);
  FillRandom(frame, random);
  // Corners of the colour cube and saturated blocks, where coefficient
  // errors add up most.
  for (int k = 0; k < 8; ++k) {
    const std::uint32_t colour = (k & 1 ? 0xFF0000u : 0) | (k & 2 ? 0xFF00u : 0) | (k & 4 ? 0xFFu : 0);
    for (int row = 0; row < 2; ++row)
      for (int column = 2 * k; column < 2 * k + 2; ++column) frame.at(column, row) = colour;
  }
  trevo::convertToYuv420Reference(frame.image(), frame.planes());

  double worst = 0;
  for (int row = 0; row < frame.height; ++row) {
    for (int column = 0; column < frame.width; ++column) {
      const std::uint32_t p = frame.at(column, row);
      const Exact e = ExactOf(Channel(p, 16), Channel(p, 8), Channel(p, 0));
      worst = std::max(worst, std::abs(frame.lumaAt(column, row) - e.y));
    }
  }
  for (int row = 0; row < frame.height / 2; ++row) {
    for (int column = 0; column < frame.width / 2; ++column) {
      double r = 0, g = 0, b = 0;
      for (int k = 0; k < 4; ++k) {
        const std::uint32_t p = frame.at(2 * column + (k & 1), 2 * row + k / 2);
        r += Channel(p, 16) / 4;
        g += Channel(p, 8) / 4;
        b += Channel(p, 0) / 4;
      }
      const Exact e = ExactOf(r, g, b);
      worst = std::max({worst, std::abs(frame.uAt(column, row) - e.u), std::abs(frame.vAt(column, row) - e.v)});
    }
  }
  EXPECT_LE(worst, 0.52);
}

class Yuv420Paths : public testing::TestWithParam<SimdPath> {
 protected:
  void SetUp() override
  {
    if (!trevo::simdPathRuns(GetParam())) GTEST_SKIP() << "this processor has no " << simdPathName(GetParam());
  }
};

struct Size {
  int width, height;
};
// Widths around the SIMD step (8 and 16 pixels) and its tails.
const Size kSizes[] = {{2, 2},  {6, 4},   {8, 2},   {14, 6}, {16, 2},   {18, 4},
                       {30, 8}, {32, 10}, {46, 12}, {62, 2}, {100, 34}, {1280, 16}};

// Each frame converted by the path and by the reference, planes compared
// whole, so a write into a row's spare bytes fails as well as a wrong value.
TEST_P(Yuv420Paths, GiveTheReferenceBytesAndLeaveThePaddingAlone)
{
  std::mt19937 random(42);
  for (const Size& size : kSizes) {
    for (int round = 0; round < 3; ++round) {
      Frame fast(size.width, size.height, round, 2 * round + 1);
      FillRandom(fast, random);
      Frame plain = fast;
      trevo::convertToYuv420(fast.image(), fast.planes(), trevo::pixelKernelsFor(GetParam()));
      trevo::convertToYuv420Reference(plain.image(), plain.planes());
      SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << " round " << round);
      EXPECT_EQ(fast.y, plain.y);
      EXPECT_EQ(fast.u, plain.u);
      EXPECT_EQ(fast.v, plain.v);
      EXPECT_EQ(fast.pixels, plain.pixels);
    }
  }
}

// Clearing while converting: the same planes as converting alone, every
// pixel of the image 0 afterwards and every word of the padding as it was.
TEST_P(Yuv420Paths, ClearTheImageAndNothingElseWhileConverting)
{
  std::mt19937 random(9);
  for (const Size& size : kSizes) {
    Frame cleared(size.width, size.height, 3, 1);
    FillRandom(cleared, random);
    Frame plain = cleared;
    trevo::convertToYuv420AndClear(
        trevo::Bgr0Buffer{cleared.pixels.data(), cleared.width, cleared.height, cleared.pitch}, cleared.planes(),
        trevo::pixelKernelsFor(GetParam()));
    trevo::convertToYuv420Reference(plain.image(), plain.planes());
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    EXPECT_EQ(cleared.y, plain.y);
    EXPECT_EQ(cleared.u, plain.u);
    EXPECT_EQ(cleared.v, plain.v);
    for (int row = 0; row < size.height; ++row) {
      for (int column = 0; column < cleared.pitch; ++column) {
        const std::uint32_t expected = column < size.width ? 0u : plain.at(column, row);
        ASSERT_EQ(cleared.at(column, row), expected) << "column " << column << " row " << row;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(All, Yuv420Paths,
                         testing::Values(SimdPath::Reference, SimdPath::Sse2, SimdPath::Avx2, SimdPath::Avx512),
                         [](const auto& p) { return std::string(trevo::simdPathName(p.param)); });

}  // namespace
