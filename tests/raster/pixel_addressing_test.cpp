// Pixel addressing: the word offset of (column, row) in the width of a
// pointer, so that frames of 2^31 words or more are drawn where they lie, and
// every smaller frame exactly as by the 32-bit rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "raster/frame_target.h"
#include "raster/glow_sprite.h"
#include "raster/pixel_add.h"
#include "raster/reference_writers.h"
#include "tests/raster/sparse_frame.h"

namespace {

using trevo::test::kWideShapes;
using trevo::test::SparseFrame;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// The 32-bit rule: row * pitch + column modulo 2^32, read as signed.
std::int64_t Wrapped(std::int32_t column, std::int32_t row, std::int32_t pitch)
{
  const std::uint32_t index =
      static_cast<std::uint32_t>(row) * static_cast<std::uint32_t>(pitch) + static_cast<std::uint32_t>(column);
  return static_cast<std::int32_t>(index);
}

TEST(PixelIndex, IsTheExactOffsetOnA64BitBuild)
{
  if constexpr (!SparseFrame::Available()) GTEST_SKIP() << "32-bit build";
  struct Case {
    std::int32_t column, row, pitch;
    std::int64_t index;
  } cases[] = {
      {22, 182, 2147483646, 390842023594},  // 32 bits: -342
      {0, 1, kMax, kMax},
      {0, 2, 1 << 30, std::int64_t{1} << 31},  // 32 bits: -2^31
      {kMax, kMax, kMax, std::int64_t{kMax} * kMax + kMax},
      {0, kMin, kMin, std::int64_t{1} << 62},
      {-1, 0, 640, -1},
      {5, -3, 100, -295},  // a negative pitch or row: bottom-up buffers
      {5, 3, -100, -295},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelIndex(c.column, c.row, c.pitch), c.index) << c.column << ", " << c.row << " pitch " << c.pitch;
  }
}

// Any offset that fits in 32 bits is what the 32-bit rule gives, so frames
// below 2^31 words keep every bit.
TEST(PixelIndex, BelowTwoToThe31MatchesThe32BitRule)
{
  std::mt19937 random(20261223u);
  for (int trial = 0; trial < 100000; ++trial) {
    const auto pitch = static_cast<std::int32_t>(random() % (trial % 2 == 0 ? 9000u : 2000000u));
    const std::int32_t row =
        pitch == 0 ? 0 : static_cast<std::int32_t>(random() % (0x7FFF0000u / (static_cast<std::uint32_t>(pitch) + 1u)));
    const auto column = static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(pitch + 1));
    ASSERT_EQ(PixelIndex(column, row, pitch), Wrapped(column, row, pitch))
        << column << ", " << row << " pitch " << pitch;
  }
}

// Every writer, fast and plain, at the far rows of a frame whose rows lie
// 2^31 words and more apart, against the same calls on the same picture
// stored with pitch = width. In 32 bits these writes land before the first
// pixel, in the guard, and fault.
TEST(PixelIndex, WritersDrawFarRowsWhereTheyLie)
{
  if constexpr (!SparseFrame::Available()) GTEST_SKIP() << "32-bit build";
  std::mt19937 random(7u);
  std::uniform_int_distribution<std::uint32_t> word;
  for (const auto& shape : kWideShapes) {
    SparseFrame wide(shape.width, shape.height, shape.pitch);
    if (!wide.Mapped()) GTEST_SKIP() << "the system refused a sparse mapping";
    std::vector<std::uint32_t> compact(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height));
    for (auto& w : compact) w = word(random) & 0xFF3F3F3Fu;  // top bytes set, headroom below saturation
    wide.Fill(compact);

    const float right = static_cast<float>(shape.width - 2);
    const float bottom = static_cast<float>(shape.height - 2);
    const auto draw = [&] {
      AddPixel(shape.width - 1, shape.height - 1, 0x00102030);
      AddPixelRgb(0, shape.height - 1, 300, 20, 10);
      SplatPoint(right, bottom, 200.0f, 100.0f, 50.0f);
      SplatPointReference(right - 0.5f, bottom - 0.25f, 90.0f, 600.0f, 30.0f);
      DrawSprite(shape.width / 2, shape.height / 2, 300.0f, GlowSprite);  // covers the frame
      DrawSprite(shape.width, shape.height, 37.5f, GlowSprite);           // clipped at the bottom right
      DrawSpriteReference(shape.width - 3, shape.height - 5, 12.0f, GlowSprite);
      for (int k = 0; k < 50; ++k) {
        SplatPoint(static_cast<float>(random() % 100000u) / 100000.0f * right,
                   static_cast<float>(random() % 100000u) / 100000.0f * bottom, 120.0f, 80.0f, 400.0f);
      }
    };
    const std::mt19937 start = random;
    SetTarget(compact.data(), shape.width, shape.height, shape.width);
    draw();
    random = start;
    SetTarget(wide.Pixels(), shape.width, shape.height, shape.pitch);
    draw();
    ASSERT_EQ(wide.Compact(), compact) << shape.width << "x" << shape.height << " pitch " << shape.pitch;
  }
}

}  // namespace
