// The frame target and its writers: saturation, packing, bilinear points and
// the sprite sampling, on small canvases whose every word is checked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "raster/frame_target.h"
#include "raster/reference_writers.h"

namespace {

// A buffer set as the current target, with room to spare past the right edge
// so that writes beyond width show up.
struct Canvas {
  std::int32_t width;
  std::int32_t height;
  std::int32_t pitch;
  std::vector<std::uint32_t> words;

  Canvas(std::int32_t w, std::int32_t h, std::uint32_t fill = 0, std::int32_t extra = 3)
      : width(w),
        height(h),
        pitch(w + extra),
        words(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(h), fill)
  {
    SetTarget(words.data(), width, height, pitch);
  }
  std::uint32_t At(std::int32_t column, std::int32_t row) const
  {
    return words[static_cast<std::size_t>(row * pitch + column)];
  }
  int CountNot(std::uint32_t value) const
  {
    int count = 0;
    for (std::uint32_t w : words) {
      count += w != value ? 1 : 0;
    }
    return count;
  }
};

// Texel (row, column) holds row * 64 + column + 1: drawn on black, each pixel
// names the texel it took, and no texel is 0.
std::vector<std::uint32_t> IndexImage()
{
  std::vector<std::uint32_t> image(kSpriteSide * kSpriteSide);
  for (std::size_t k = 0; k < image.size(); ++k) {
    image[k] = static_cast<std::uint32_t>(k + 1);
  }
  return image;
}
std::uint32_t Texel(int row, int column)
{
  return static_cast<std::uint32_t>(row * 64 + column + 1);
}

TEST(SetTarget, StoresBufferAndHalvesByArithmeticShift)
{
  std::uint32_t word = 0;
  for (auto [size, half] : {std::pair{640, 320}, {639, 319}, {-3, -2}, {0, 0}}) {
    SetTarget(&word, size, size + 1, 700);
    EXPECT_EQ(frameTarget.pixels, &word);
    EXPECT_EQ(frameTarget.width, size);
    EXPECT_EQ(frameTarget.height, size + 1);
    EXPECT_EQ(frameTarget.pitch, 700);
    EXPECT_EQ(frameTarget.halfWidth, half);
    EXPECT_EQ(frameTarget.halfHeight, (size + 1) >> 1);
  }
}

TEST(AddPixel, SaturatesEachChannelAndClearsTopByte)
{
  struct Case {
    std::uint32_t before, colour, after;
  } cases[] = {
      {0x00808080, 0x00FF8040, 0x00FFFFC0},  // red and green saturate, no carry into red
      {0xFF000000, 0x00000000, 0x00000000},  // adding nothing still clears bits 24-31
      {0x12345678, 0xAB000000, 0x00345678},  // the colour's top byte is ignored
      {0x000000FF, 0x00000001, 0x000000FF},  // blue full: no carry into green
      {0x0000FF00, 0x0000FF00, 0x0000FF00}, {0x00010203, 0x00FEFDFC, 0x00FFFFFF}, {0x7F7F7F7F, 0x80808080, 0x00FFFFFF},
  };
  for (const Case& c : cases) {
    Canvas canvas(4, 4, c.before);
    AddPixel(2, 1, c.colour);
    EXPECT_EQ(canvas.At(2, 1), c.after) << std::hex << c.before << " + " << c.colour;
    EXPECT_EQ(canvas.CountNot(c.before), c.after == c.before ? 0 : 1);
  }
}

TEST(AddPixel, OutsideTheTargetTouchesNothing)
{
  Canvas canvas(5, 4, 0xFF000000);
  for (auto [column, row] : {std::pair{5, 0},
                             {-1, 0},
                             {0, 4},
                             {0, -1},
                             {std::numeric_limits<std::int32_t>::min(), 2},
                             {2, std::numeric_limits<std::int32_t>::max()}}) {
    AddPixel(column, row, 0x00FFFFFF);
  }
  EXPECT_EQ(canvas.CountNot(0xFF000000), 0);
  AddPixel(4, 3, 0x00000001);  // the last drawable pixel
  EXPECT_EQ(canvas.At(4, 3), 0x00000001u);
}

TEST(AddPixelRgb, PacksWithCarryNotClamping)
{
  struct Case {
    std::int32_t red, green, blue;
    std::uint32_t after;
  } cases[] = {
      {0, 0, 300, 0x0000012C}, {0, 300, 0, 0x00012C00}, {300, 0, 0, 0x002C0000}, {0, 0, 256, 0x00000100},
      {640, 0, 0, 0x00800000}, {1, 2, 3, 0x00010203},   {0, 0, -1, 0x00FFFFFF},  // -1 wraps to 0xFFFFFFFF: every
                                                                                 // channel full
  };
  for (const Case& c : cases) {
    Canvas canvas(4, 4);
    AddPixelRgb(1, 2, c.red, c.green, c.blue);
    EXPECT_EQ(canvas.At(1, 2), c.after) << c.red << "," << c.green << "," << c.blue;
  }
}

TEST(SplatPoint, SplitsByBilinearWeightsTruncatingEachShare)
{
  Canvas canvas(40, 40);
  SplatPoint(10.5f, 20.25f, 100.0f, 100.0f, 100.0f);
  EXPECT_EQ(canvas.At(10, 20), 0x00252525u);
  EXPECT_EQ(canvas.At(11, 20), 0x00252525u);
  EXPECT_EQ(canvas.At(10, 21), 0x000C0C0Cu);
  EXPECT_EQ(canvas.At(11, 21), 0x000C0C0Cu);
  EXPECT_EQ(canvas.CountNot(0), 4);

  Canvas whole(40, 40);
  SplatPoint(10.0f, 20.0f, 100.0f, 50.0f, 25.0f);
  EXPECT_EQ(whole.At(10, 20), 0x00643219u);
  EXPECT_EQ(whole.CountNot(0), 1);
}

// Here (1 - fx) * (1 - fy) * 255 is 5.99999999999 in double, but the weight
// rounded to single precision first gives 6.0000001: the share is 6.
TEST(SplatPoint, WeightsAreRoundedToSinglePrecisionBeforeTheProduct)
{
  Canvas canvas(40, 40);
  SplatPoint(10.941176414489746f, 20.600000381469727f, 255.0f, 255.0f, 255.0f);
  EXPECT_EQ(canvas.At(10, 20), 0x00060606u);
}

TEST(SplatPoint, VisitsAllFourPixelsEvenWithZeroWeight)
{
  Canvas canvas(40, 40, 0xFF000000);
  SplatPoint(10.0f, 20.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(canvas.At(10, 20), 0u);
  EXPECT_EQ(canvas.At(11, 20), 0u);
  EXPECT_EQ(canvas.At(10, 21), 0u);
  EXPECT_EQ(canvas.At(11, 21), 0u);
  EXPECT_EQ(canvas.CountNot(0xFF000000), 4);
}

TEST(SplatPoint, CarriesLikeAddPixelRgb)
{
  Canvas canvas(40, 40);
  SplatPoint(10.0f, 10.0f, 0.0f, 0.0f, 300.0f);  // whole weight on one pixel
  EXPECT_EQ(canvas.At(10, 10), 0x0000012Cu);
}

TEST(SplatPoint, MarginsOnA40PixelTarget)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float x, y;
    bool draws;
  } cases[] = {
      {2.0f, 20.0f, true},        {38.0f, 20.0f, true},     {20.0f, 2.0f, true},        {20.0f, 38.0f, true},
      {1.9999999f, 20.0f, false}, {38.0001f, 20.0f, false}, {20.0f, 1.9999999f, false}, {20.0f, 38.0001f, false},
      {nan, 20.0f, false},        {20.0f, nan, false},      {inf, 20.0f, false},        {-inf, 20.0f, false},
      {37.75f, 37.75f, true},
  };
  for (const Case& c : cases) {
    Canvas canvas(40, 40);
    SplatPoint(c.x, c.y, 200.0f, 200.0f, 200.0f);
    EXPECT_EQ(canvas.CountNot(0) > 0, c.draws) << c.x << ", " << c.y;
    // The pitch has room past column 39: nothing may land there.
    for (std::int32_t row = 0; row < 40; ++row) {
      for (std::int32_t column = 40; column < canvas.pitch; ++column) {
        EXPECT_EQ(canvas.At(column, row), 0u);
      }
    }
  }
  // At x = y = 38 the whole weight is on (38, 38), but the block still visits
  // the last column and row: their top bytes are cleared.
  Canvas edge(40, 40, 0xFF000000);
  SplatPoint(38.0f, 38.0f, 200.0f, 200.0f, 200.0f);
  EXPECT_EQ(edge.At(38, 38), 0x00C8C8C8u);
  EXPECT_EQ(edge.At(39, 39), 0u);
  EXPECT_EQ(edge.CountNot(0xFF000000), 4);
}

// Each pixel of a drawn index image tells which texel it took.
TEST(DrawSprite, SamplesTexelsByFixedPointStep)
{
  const std::vector<std::uint32_t> image = IndexImage();
  struct Case {
    float size;
    std::int32_t first;  // top-left pixel, both axes (centre 100, 100)
    int n;               // positions per axis
    int step;            // in 1/64 texel
  } cases[] = {
      {64.0f, 68, 64, 64}, {32.0f, 84, 32, 128}, {128.0f, 36, 128, 32}, {10.5f, 94, 11, 390},
      {2.0f, 99, 2, 2048}, {1.0f, 99, 1, 4096},  {0.5f, 99, 1, 8192},   {3.0f, 98, 3, 1365},
  };
  for (const Case& c : cases) {
    Canvas canvas(240, 240);
    DrawSprite(100, 100, c.size, image.data());
    EXPECT_EQ(canvas.CountNot(0), c.n * c.n) << c.size;
    for (int i = 0; i < c.n; ++i) {
      for (int j = 0; j < c.n; ++j) {
        const int texRow = (i * c.step) >> 6;
        const int texColumn = (j * c.step) >> 6;
        ASSERT_EQ(canvas.At(c.first + j, c.first + i), Texel(texRow, texColumn))
            << "size " << c.size << " i " << i << " j " << j;
      }
    }
  }
}

TEST(DrawSprite, NamedSamplingExamples)
{
  const std::vector<std::uint32_t> image = IndexImage();
  {
    Canvas canvas(240, 240);
    DrawSprite(100, 100, 64.0f, image.data());
    EXPECT_EQ(canvas.At(68, 68), Texel(0, 0));
    EXPECT_EQ(canvas.At(131, 131), Texel(63, 63));
    EXPECT_EQ(canvas.At(100, 100), Texel(32, 32));
    EXPECT_EQ(canvas.At(67, 100), 0u);
    EXPECT_EQ(canvas.At(132, 100), 0u);
  }
  {
    Canvas canvas(240, 240);
    DrawSprite(100, 100, 32.0f, image.data());
    EXPECT_EQ(canvas.At(85, 84), Texel(0, 2));  // every second texel
  }
  {
    Canvas canvas(240, 240);
    DrawSprite(100, 100, 128.0f, image.data());
    EXPECT_EQ(canvas.At(37, 36), Texel(0, 0));  // every texel twice
    EXPECT_EQ(canvas.At(38, 36), Texel(0, 1));
  }
  {
    Canvas canvas(240, 240);
    DrawSprite(100, 100, 2.0f, image.data());
    EXPECT_EQ(canvas.At(99, 99), Texel(0, 0));
    EXPECT_EQ(canvas.At(100, 99), Texel(0, 32));
    EXPECT_EQ(canvas.At(99, 100), Texel(32, 0));
    EXPECT_EQ(canvas.At(100, 100), Texel(32, 32));
  }
}

// x0 = trunc(10 - 12.5) = -2 (toward zero, not -3); step 163; columns and
// rows -2 and -1 are skipped.
TEST(DrawSprite, TruncatesTowardZeroAndClipsAtTheTopLeft)
{
  const std::vector<std::uint32_t> image = IndexImage();
  Canvas canvas(100, 100);
  DrawSprite(10, 10, 25.0f, image.data());
  EXPECT_EQ(canvas.CountNot(0), 23 * 23);
  EXPECT_EQ(canvas.At(0, 0), Texel((2 * 163) >> 6, (2 * 163) >> 6));
  EXPECT_EQ(canvas.At(22, 0), Texel(5, (24 * 163) >> 6));
  EXPECT_EQ(canvas.At(22, 22), Texel(61, 61));
  EXPECT_EQ(canvas.At(23, 0), 0u);
}

TEST(DrawSprite, ClipsAtTheBottomRightWithoutSpilling)
{
  const std::vector<std::uint32_t> image = IndexImage();
  Canvas canvas(50, 40);
  DrawSprite(45, 35, 20.0f, image.data());  // x0 = 35, y0 = 25: 15 x 15 inside
  EXPECT_EQ(canvas.CountNot(0), 15 * 15);
  EXPECT_EQ(canvas.At(49, 39), Texel((14 * 204) >> 6, (14 * 204) >> 6));
}

TEST(DrawSprite, SizesWithNothingToDraw)
{
  const std::vector<std::uint32_t> image = IndexImage();
  const float sizes[] = {0.0f,
                         -0.0f,
                         -1.0f,
                         -64.0f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         2147483648.0f,
                         std::numeric_limits<float>::max()};
  for (float size : sizes) {
    Canvas canvas(64, 64, 0xFF000000);
    DrawSprite(32, 32, size, image.data());
    DrawSpriteReference(32, 32, size, image.data());
    EXPECT_EQ(canvas.CountNot(0xFF000000), 0) << size;
  }
}

TEST(DrawSprite, RewritesEveryVisitedPixelEvenWithBlackTexels)
{
  const std::vector<std::uint32_t> black(kSpriteSide * kSpriteSide, 0);
  Canvas canvas(30, 30, 0xFF000000);
  DrawSprite(10, 12, 9.0f, black.data());  // x0 = 5, y0 = 7, 9 x 9
  EXPECT_EQ(canvas.CountNot(0xFF000000), 81);
  EXPECT_EQ(canvas.At(5, 7), 0u);
  EXPECT_EQ(canvas.At(13, 15), 0u);
}

TEST(DrawSprite, BeforeAnyTargetDrawsNothing)
{
  frameTarget = FrameTarget{};
  const std::vector<std::uint32_t> image = IndexImage();
  DrawSprite(0, 0, 8.0f, image.data());  // would fault on the null pointer
  SplatPoint(3.0f, 3.0f, 1.0f, 1.0f, 1.0f);
  AddPixel(0, 0, 1);
  SUCCEED();
}

// The clipped, vectorised DrawSprite against the plain loops, on random
// buffers (top bytes set), images, sizes and positions, off the target too,
// enlarged sprites (rows repeated) wider than a piece of expanded row.
TEST(DrawSprite, FastPathMatchesReferenceOnRandomInput)
{
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<std::uint32_t> word;
  for (int trial = 0; trial < 400; ++trial) {
    // Now and then a sprite wider than the writer's expanded row pieces.
    const bool wide = trial % 40 == 39;
    const auto width = static_cast<std::int32_t>(wide ? 500 + random() % 900 : 1 + random() % 97);
    const auto height = static_cast<std::int32_t>(1 + random() % 89);
    const auto extra = static_cast<std::int32_t>(random() % 5);
    std::vector<std::uint32_t> image(kSpriteSide * kSpriteSide);
    for (auto& texel : image) {
      texel = word(random);
    }
    float size;
    switch (trial % 4) {
      case 0:
        size = static_cast<float>(1 + random() % 130);
        break;  // whole
      case 1:
        size = static_cast<float>(random() % 20000) / 97.0f;
        break;  // fractional
      case 2:
        size = 64.0f;
        break;  // contiguous path
      default:
        size = std::ldexp(static_cast<float>(random() % 1000), -9);
        break;  // below 2
    }
    if (wide) size = static_cast<float>(500 + random() % 1000) + 0.25f;
    const auto cx = static_cast<std::int32_t>(random() % (wide ? 1500 : 260)) - 80;
    const auto cy = static_cast<std::int32_t>(random() % 260) - 80;

    Canvas fast(width, height, 0, extra);
    for (auto& w : fast.words) {
      w = word(random);
    }
    Canvas plain = fast;
    SetTarget(fast.words.data(), width, height, fast.pitch);
    DrawSprite(cx, cy, size, image.data());
    SetTarget(plain.words.data(), width, height, plain.pitch);
    DrawSpriteReference(cx, cy, size, image.data());
    ASSERT_EQ(fast.words, plain.words) << "trial " << trial << " size " << size << " at " << cx << "," << cy << " on "
                                       << width << "x" << height;
  }
}

// SplatPoint without per-pixel bounds tests against the plain four
// AddPixelRgb calls: random buffers, positions on and around the margins,
// colours with carries (up to several hundred), shares past 32 bits and NaN.
TEST(SplatPoint, FastPathMatchesReferenceOnRandomInput)
{
  std::mt19937 random(20261222u);
  std::uniform_int_distribution<std::uint32_t> word;
  std::uniform_real_distribution<float> position(-3.0f, 70.0f);
  std::uniform_real_distribution<float> channel(-20.0f, 700.0f);
  for (int trial = 0; trial < 400; ++trial) {
    const auto width = static_cast<std::int32_t>(1 + random() % 67);
    const auto height = static_cast<std::int32_t>(1 + random() % 61);
    const auto extra = static_cast<std::int32_t>(random() % 5);
    Canvas fast(width, height, 0, extra);
    for (auto& w : fast.words) {
      w = word(random);
    }
    Canvas plain = fast;
    for (int point = 0; point < 20; ++point) {
      float x = position(random);
      float y = position(random);
      switch (point % 5) {
        case 0:
          x = static_cast<float>(width - 2);
          break;  // right margin, accepted
        case 1:
          y = static_cast<float>(height - 2);
          break;  // bottom margin, accepted
        case 2:
          x = std::nextafter(2.0f, 0.0f);
          break;  // just left of the margin
        case 3:
          if (trial % 7 == 0) y = std::nanf("");
          break;
        default:
          break;
      }
      float r = channel(random);
      const float g = channel(random);
      float b = channel(random);
      if (point % 4 == 3) {
        // Shares beyond 32 bits, infinite or not a number: the rule's wrap
        // and its zeros.
        static constexpr float kHuge[] = {3e9f,
                                          -3e9f,
                                          2147483648.0f,
                                          -2147483648.0f,
                                          1e19f,
                                          -1e30f,
                                          std::numeric_limits<float>::infinity(),
                                          std::numeric_limits<float>::quiet_NaN()};
        (trial % 2 == 0 ? r : b) = kHuge[random() % std::size(kHuge)];
      }
      SetTarget(fast.words.data(), width, height, fast.pitch);
      SplatPoint(x, y, r, g, b);
      SetTarget(plain.words.data(), width, height, plain.pitch);
      SplatPointReference(x, y, r, g, b);
      ASSERT_EQ(fast.words, plain.words) << "trial " << trial << " point (" << x << ", " << y << ") colour (" << r
                                         << ", " << g << ", " << b << ") on " << width << "x" << height;
    }
  }
}

}  // namespace
