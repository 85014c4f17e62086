// The glow image against every statement made about it: the centre row and
// the mean per distance, core, fall-off, ring, halo, edge, fringe, extent,
// borders and rays; and the image drawn at sizes 64, 2 and 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "raster/frame_target.h"
#include "raster/glow_sprite.h"

namespace {

// Checks the image stored in GlowSprite numerically and then checks what DrawSprite makes of it.
// For each test, the GlowImage fixture turns the words into samples with an offset and a distance,
// then into channel means per whole distance. The shape tests compare those means, or single
// texels, with fixed bounds. The ray test measures how far texels stand above the radial profile,
// so it depends on the means being complete first. GlowDrawn points the drawing target at its own
// black buffer before each test and reads the drawn pixels back.
constexpr int kCentre = 32;

// One texel in several forms of the same distance: d2 for exact integer limits, r for bands and
// interpolation, bin for the means per distance.
struct Sample {
  int dx, dy;
  int d2;  // squared distance from the centre texel, exact
  double r;
  // A tie would need d2 = (m + 0.5)^2 = m^2 + m + 0.25, which no whole number equals.
  int bin;  // distance rounded to the nearest whole number (never a tie)
  std::array<int, 3> rgb;
  std::uint32_t word;
};

// Per-texel geometry and the mean of each channel per whole distance.
class GlowImage : public ::testing::Test {
 protected:
  // The farthest texel is the corner at offset (-32, -32): d2 = 2048, r is about 45.25, so the
  // highest bin is 45.
  static constexpr int kBins = 46;
  std::vector<Sample> samples;
  std::array<std::array<double, 3>, kBins> mean{};
  std::array<int, kBins> count{};

  void SetUp() override
  {
    std::array<std::array<double, 3>, kBins> sum{};
    for (int k = 0; k < kSpriteSide * kSpriteSide; ++k) {
      Sample s{};
      // The centre is texel 32 of 64, so offsets run from -32 to 31 and the image reaches one
      // texel further to the left and top than to the right and bottom.
      s.dx = k % kSpriteSide - kCentre;
      s.dy = k / kSpriteSide - kCentre;
      s.d2 = s.dx * s.dx + s.dy * s.dy;
      s.r = std::sqrt(static_cast<double>(s.d2));
      s.bin = static_cast<int>(std::lround(s.r));
      s.word = GlowSprite[k];
      // The shift binds tighter than the mask, so each term is (word >> n) & 0xFF: red, green,
      // blue.
      s.rgb = {static_cast<int>(s.word >> 16 & 0xFF), static_cast<int>(s.word >> 8 & 0xFF),
               static_cast<int>(s.word & 0xFF)};
      samples.push_back(s);
      count[static_cast<std::size_t>(s.bin)] += 1;
      for (std::size_t c = 0; c < 3; ++c) {
        sum[static_cast<std::size_t>(s.bin)][c] += s.rgb[c];
      }
    }
    for (std::size_t b = 0; b < kBins; ++b) {
      for (std::size_t c = 0; c < 3; ++c) {
        mean[b][c] = count[b] > 0 ? sum[b][c] / count[b] : 0.0;
      }
    }
  }

  // Mean of each channel over the texels with lo <= distance < hi.
  std::array<double, 3> MeanBetween(double lo, double hi) const
  {
    // The band must hold at least one texel: with n = 0 the division gives NaN, and the
    // comparisons on the result then fail.
    std::array<double, 3> total{};
    int n = 0;
    for (const Sample& s : samples) {
      if (s.r >= lo && s.r < hi) {
        ++n;
        for (std::size_t c = 0; c < 3; ++c) {
          total[c] += s.rgb[c];
        }
      }
    }
    for (double& t : total) {
      t /= n;
    }
    return total;
  }

  // Takes the row first; GlowDrawn::At takes the column first.
  std::uint32_t At(int row, int column) const { return GlowSprite[row * kSpriteSide + column]; }

  // How far texels on a ray's line (within 0.6 texel of it, between the
  // distances lo and hi) stand above the radial profile, which is the means
  // per distance interpolated linearly; per channel.
  std::array<double, 3> RayLift(double degrees, double lo, double hi) const
  {
    const double cs = std::cos(degrees * std::numbers::pi / 180.0);
    const double sn = std::sin(degrees * std::numbers::pi / 180.0);
    std::array<double, 3> lift{};
    int n = 0;
    for (const Sample& s : samples) {
      // Rotates the offset into the ray's own axes. Row offsets grow with the row number, so 90
      // degrees points towards higher rows. Requiring along > 0 drops the opposite half of the
      // line, which belongs to the angle 180 degrees away.
      const double along = s.dx * cs + s.dy * sn;
      const double across = std::fabs(-s.dx * sn + s.dy * cs);
      // The ring's own step would swamp a ray's few units.
      if (s.r < lo || s.r >= hi || along <= 0.0 || across >= 0.6 || (s.r > 10.0 && s.r < 12.5)) {
        continue;
      }
      ++n;
      // Truncated, not rounded like bin, so that t lies in [0, 1) between two neighbouring means.
      // Offset (-14, 4), on the ray at 163 degrees, has r = 14.56: the profile is 0.44 of mean[14]
      // plus 0.56 of mean[15], for red about 0.44 * 61 + 0.56 * 57 = 58.8. mean[d + 1] must exist,
      // so hi has to stay at 45 or below.
      const auto d = static_cast<std::size_t>(s.r);
      const double t = s.r - static_cast<double>(d);
      for (std::size_t c = 0; c < 3; ++c) {
        lift[c] += s.rgb[c] - (mean[d][c] * (1.0 - t) + mean[d + 1][c] * t);
      }
    }
    for (double& l : lift) {
      l /= n;
    }
    return lift;
  }
};

double Average(const std::array<double, 3>& v)
{
  return (v[0] + v[1] + v[2]) / 3.0;
}

TEST_F(GlowImage, CentreRowLeftOfCentreIsTheProfileTable)
{
  constexpr std::array<std::uint32_t, 30> kRow = {
      0x00FFFFFF, 0x00FFFFFF, 0x00FFF5F1, 0x00F4D6CE, 0x00EFBBA5, 0x00C98D7E, 0x00A36A67, 0x008E5C5A,
      0x0078514C, 0x005F4340, 0x00503B39, 0x00785F5F, 0x0041322E, 0x003E2F2B, 0x00392B25, 0x00352721,
      0x0030241E, 0x002C201A, 0x00291E18, 0x00271A14, 0x00241810, 0x0020140E, 0x000C0A0C, 0x000A0808,
      0x00080606, 0x00060404, 0x00040204, 0x00020202, 0x00000000, 0x00000000};
  for (int d = 0; d < 30; ++d) {
    // Walks left from column 32 to column 3. Entry 11 is brighter than entry 10 because the row
    // crosses the ring there.
    EXPECT_EQ(At(32, 32 - d), kRow[static_cast<std::size_t>(d)]) << "d = " << d;
  }
}

TEST_F(GlowImage, MeanPerDistanceFollowsTheProfileTable)
{
  constexpr std::array<std::array<int, 3>, 29> kMean = {{
      {255, 255, 255}, {255, 255, 255}, {254, 239, 235}, {242, 205, 194}, {235, 177, 152}, {196, 134, 118},
      {165, 109, 105}, {144, 97, 94},   {126, 88, 84},   {104, 76, 73},   {91, 70, 68},    {118, 94, 93},
      {77, 61, 58},    {66, 52, 47},    {61, 47, 42},    {57, 43, 37},    {52, 39, 33},    {47, 35, 29},
      {43, 31, 25},    {40, 28, 21},    {37, 25, 18},    {33, 21, 15},    {16, 12, 12},    {10, 9, 9},
      {8, 6, 7},       {6, 5, 5},       {4, 3, 4},       {2, 2, 2},       {1, 0, 1},
  }};
  for (std::size_t d = 0; d < kBins; ++d) {
    for (std::size_t c = 0; c < 3; ++c) {
      // Bins past the table must be black on average. The tighter 0.5 applies there, while the
      // table's whole numbers get 1.0.
      const double expected = d < kMean.size() ? kMean[d][c] : 0.0;
      EXPECT_NEAR(mean[d][c], expected, d < kMean.size() ? 1.0 : 0.5) << "d = " << d << " channel " << c;
    }
  }
}

TEST_F(GlowImage, CoreIsWhiteAndRedOutlastsGreenAndBlue)
{
  for (int row = 31; row <= 33; ++row) {
    for (int column = 31; column <= 33; ++column) {
      // The corner at (33, 33) is slightly off white although it is as far from the centre as the
      // other three, so the block is not symmetric.
      EXPECT_EQ(At(row, column), row == 33 && column == 33 ? 0x00FFFEFBu : 0x00FFFFFFu) << row << ", " << column;
    }
  }
  for (const Sample& s : samples) {
    if (s.d2 <= 16) {
      EXPECT_GT(s.rgb[0], 230) << s.dx << ", " << s.dy;
    }
  }
  for (std::size_t d = 2; d <= 4; ++d) {
    EXPECT_LT(mean[d][1], mean[d][0] - 10.0) << d;
    EXPECT_LE(mean[d][2], mean[d][1]) << d;
  }
}

TEST_F(GlowImage, HotFallOffTurnsFromPeachToMutedOrange)
{
  for (std::size_t d = 2; d <= 10; ++d) {
    // At d = 10 the comparison skips to 12 (77 against 91 for red); the ring's 118 at 11 would
    // break the decline.
    EXPECT_LT(mean[d + (d == 10 ? 2 : 1)][0], mean[d][0]) << d;  // d = 11 is the ring
  }
  // From d = 4 on: green 0.65 to 0.77 of red, blue 0.6 to 0.75. The table's
  // own means touch those bounds, hence the small allowance.
  for (std::size_t d = 4; d <= 10; ++d) {
    const double green = mean[d][1] / mean[d][0];
    const double blue = mean[d][2] / mean[d][0];
    EXPECT_TRUE(green >= 0.64 && green <= 0.78) << d << ": " << green;
    EXPECT_TRUE(blue >= 0.59 && blue <= 0.76) << d << ": " << blue;
  }
}

TEST_F(GlowImage, RingIsOneTexelWidePaleAndNearlyNeutral)
{
  const auto ring = MeanBetween(10.75, 11.5);
  const auto inside = MeanBetween(10.0, 10.75);
  const auto outside = MeanBetween(11.5, 12.25);
  for (std::size_t c = 0; c < 3; ++c) {
    // Subtracting the average of both neighbouring bands cancels the steady fall of the glow
    // across the ring and leaves only its own step. The three bands are half open and adjoin, so
    // no texel counts twice.
    const double lift = ring[c] - 0.5 * (inside[c] + outside[c]);
    EXPECT_TRUE(lift >= 28.0 && lift <= 47.0) << "channel " << c << ": " << lift;
    EXPECT_GT(ring[c] - inside[c], 25.0) << c;
    EXPECT_GT(ring[c] - outside[c], 25.0) << c;
  }
  EXPECT_NEAR(ring[1] / ring[0], 0.8, 0.05);
  EXPECT_NEAR(ring[2] / ring[0], 0.8, 0.05);
}

TEST_F(GlowImage, HaloDeclinesSlowlyAndTurnsMoreOrange)
{
  for (std::size_t d = 12; d <= 21; ++d) {
    // The bin before 12 is the ring, so the comparisons within the halo start at 13.
    if (d > 12) {
      EXPECT_LT(mean[d][0], mean[d - 1][0]) << d;
      EXPECT_LE(mean[d][2] / mean[d][0], mean[d - 1][2] / mean[d - 1][0] + 0.01) << d;
    }
    const double green = mean[d][1] / mean[d][0];
    EXPECT_TRUE(green >= 0.62 && green <= 0.81) << d << ": " << green;
  }
  EXPECT_NEAR(mean[12][2] / mean[12][0], 0.75, 0.03);
  EXPECT_LT(mean[21][2] / mean[21][0], 0.5);
}

TEST_F(GlowImage, EdgeHalvesRedWithinOneTexel)
{
  EXPECT_LE(mean[22][0], 0.55 * mean[21][0]);
  // Columns 10 and 11 are d = 22 and 21 on the centre row: red falls from 0x20 to 0x0C, 32 to 12,
  // under the limit of 17.6.
  EXPECT_LE(static_cast<double>(At(32, 10) >> 16), 0.55 * static_cast<double>(At(32, 11) >> 16));
}

TEST_F(GlowImage, FringeIsFaintEvenAndNearlyGrey)
{
  for (const Sample& s : samples) {
    if (s.bin < 22 || s.bin > 27) {
      continue;
    }
    for (int v : s.rgb) {
      EXPECT_TRUE(v % 2 == 0 && v >= 2 && v <= 20) << s.dx << ", " << s.dy << ": " << v;
    }
    // The initializer-list form of minmax returns copies, so lo and hi do not refer to expired
    // temporaries.
    const auto [lo, hi] = std::minmax({s.rgb[0], s.rgb[1], s.rgb[2]});
    EXPECT_LE(hi - lo, 6) << s.dx << ", " << s.dy;
  }
  for (std::size_t d = 23; d <= 27; ++d) {
    EXPECT_LT(Average(mean[d]), Average(mean[d - 1])) << d;
  }
}

TEST_F(GlowImage, ExtentBordersAndLitCount)
{
  int lit = 0;
  int tips = 0;
  for (const Sample& s : samples) {
    EXPECT_EQ(s.word & 0xFF000000u, 0u);
    lit += s.word != 0 ? 1 : 0;
    // Below distance 28 no texel may be black. Lit texels from 28 outwards are counted as tips, so
    // the two totals below imply 2452 - 3 = 2449 texels inside.
    if (s.d2 < 28 * 28) {
      EXPECT_NE(s.word, 0u) << s.dx << ", " << s.dy;
    } else if (s.word != 0) {
      ++tips;
      EXPECT_LE(s.d2, 829) << s.dx << ", " << s.dy;  // 28.8^2 = 829.44
    }
  }
  EXPECT_EQ(lit, 2452);
  EXPECT_EQ(tips, 3);

  int column4 = 0;
  for (int k = 0; k < 64; ++k) {
    for (int edge : {0, 1, 2, 3, 60, 61, 62, 63}) {
      EXPECT_EQ(At(edge, k), 0u) << "row " << edge;
      EXPECT_EQ(At(k, edge), 0u) << "column " << edge;
    }
    EXPECT_EQ(At(4, k), 0u) << "row 4";
    // Column 4 is dx = -28, where d2 is at least 784, so its single lit texel must be one of the
    // three tips.
    column4 += At(k, 4) != 0 ? 1 : 0;
  }
  EXPECT_EQ(column4, 1);
}

TEST_F(GlowImage, RaysAtTheListedAnglesAndNowhereElse)
{
  constexpr std::array<double, 15> kRays = {0, 15, 40, 67, 82, 95, 132, 140, 163, 187, 215, 243, 268, 300, 320};
  double strongest = 0.0;
  for (double a : kRays) {
    // RayLift leaves out distances between 10 and 12.5, so this band really starts at 12.5.
    const auto halo = RayLift(a, 12.0, 21.5);
    const auto [lo, hi] = std::minmax({halo[0], halo[1], halo[2]});
    EXPECT_GE(lo, 3.0) << a << " degrees";
    EXPECT_LE(hi - lo, 2.0) << a << " degrees: the channels rise about equally";
    EXPECT_LE(Average(RayLift(a, 21.5, 27.5)), 3.0) << a << " degrees: faint in the fringe";
    // Leaves out 163 degrees so that strongest holds the best of the other rays, against which 163
    // is compared below.
    if (a != 163.0) {
      strongest = std::max(strongest, Average(halo));
    }
  }
  for (double a : {215.0, 300.0, 320.0}) {
    EXPECT_TRUE(Average(RayLift(a, 12.0, 21.5)) >= 4.0 && Average(RayLift(a, 12.0, 21.5)) <= 9.0) << a;
    EXPECT_GE(Average(RayLift(a, 3.0, 10.0)), 8.0) << a;
  }
  // The strongest, at 163 degrees: about 20 at d = 8 to 10, 17 at 14, 10 at
  // 18 and 2 at the rim.
  EXPECT_GT(Average(RayLift(163, 12.0, 21.5)), strongest);
  // The ring exclusion ends this band at distance 10.0 inclusive, despite the 10.5.
  EXPECT_NEAR(Average(RayLift(163, 7.5, 10.5)), 20.0, 5.0);
  EXPECT_NEAR(Average(RayLift(163, 13.0, 15.0)), 17.0, 4.0);
  EXPECT_NEAR(Average(RayLift(163, 17.0, 19.0)), 10.0, 4.0);
  EXPECT_NEAR(Average(RayLift(163, 24.0, 28.0)), 2.0, 1.0);

  for (int a = 0; a < 360; ++a) {
    // The remainder wraps the difference into -180 to 180, so 357 degrees is 3 from the ray at 0
    // and is skipped. An angle exactly 5 degrees from its nearest ray is still tested.
    const bool nearRay = std::any_of(kRays.begin(), kRays.end(),
                                     [a](double ray) { return std::fabs(std::remainder(a - ray, 360.0)) < 5.0; });
    if (!nearRay) {
      EXPECT_LT(Average(RayLift(a, 12.0, 21.5)), 1.5) << a << " degrees";
    }
  }
}

// Drawing the image on a black target, big enough for every size below.
class GlowDrawn : public ::testing::Test {
 protected:
  static constexpr int kSide = 240;
  std::vector<std::uint32_t> pixels = std::vector<std::uint32_t>(kSide * kSide, 0);
  // The last argument is the pitch. It equals the width here, which At relies on when it computes
  // row * kSide + column.
  void SetUp() override { SetTarget(pixels.data(), kSide, kSide, kSide); }
  // Takes the column first, in the order of DrawSprite's coordinates and opposite to
  // GlowImage::At.
  std::uint32_t At(int column, int row) const { return pixels[static_cast<std::size_t>(row * kSide + column)]; }
  int Lit() const
  {
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != 0; }));
  }
};

TEST_F(GlowDrawn, AtSize64ReproducesEveryTexel)
{
  DrawSprite(100, 100, 64.0f, GlowSprite);
  for (int row = 0; row < kSpriteSide; ++row) {
    for (int column = 0; column < kSpriteSide; ++column) {
      // Texel 32 falls on the draw position 100, so texel 0 lands on pixel 68. ASSERT stops at the
      // first mismatch instead of reporting up to 4096.
      ASSERT_EQ(At(68 + column, 68 + row), GlowSprite[row * kSpriteSide + column]);
    }
  }
  EXPECT_EQ(At(100, 100), 0x00FFFFFFu);
  // Pixel 89 is d = 11, the ring; 73 and 72 are d = 27 and 28, the last lit texel of the centre
  // row and the first black one.
  EXPECT_EQ(At(89, 100), 0x00785F5Fu);
  EXPECT_EQ(At(73, 100), 0x00020202u);
  EXPECT_EQ(At(72, 100), 0u);
  // The same total as in the image itself, so nothing is lit outside the 64 x 64 square.
  EXPECT_EQ(Lit(), 2452);
}

TEST_F(GlowDrawn, AtSize2OnlyTheCentreTurnsWhite)
{
  DrawSprite(100, 100, 2.0f, GlowSprite);
  EXPECT_EQ(At(100, 100), 0x00FFFFFFu);
  EXPECT_EQ(Lit(), 1);
}

TEST_F(GlowDrawn, AtSize1OrLessNothingIsLit)
{
  // Both draws go to the same target without clearing it, so one count covers both sizes.
  DrawSprite(100, 100, 1.0f, GlowSprite);
  DrawSprite(100, 100, 0.5f, GlowSprite);
  EXPECT_EQ(Lit(), 0);
}

}  // namespace
