// Angle16: the low-16-bit wrap, the 6.285-radian scale, and Cos16 and Sin16.
#include "math/angle16.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>

#include "tests/math/ulp.h"

namespace {

TEST(Angle16, FactorIsTheDoubleNearest6285Over65536)
{
  EXPECT_EQ(std::bit_cast<std::uint64_t>(kAngle16Radians), 0x3F1923D70A3D70A4U);
  EXPECT_EQ(kAngle16Radians * 65536.0, 6.285);
  EXPECT_NE(kAngle16Radians, 2.0 * 3.141592653589793 / 65536.0);
}

TEST(Angle16, OnlyTheLow16BitsCount)
{
  struct Case {
    Angle16 angle;
    Angle16 same;
  };
  const Case cases[] = {
      {65536, 0}, {-550, 64986}, {-1, 65535}, {0x12345, 0x2345}, {INT32_MIN, 0}, {INT32_MAX, 65535},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Angle16Radians(c.angle), Angle16Radians(c.same)) << c.angle;
    EXPECT_EQ(Cos16(c.angle), Cos16(c.same)) << c.angle;
    EXPECT_EQ(Sin16(c.angle), Sin16(c.same)) << c.angle;
  }
  EXPECT_EQ(Angle16Radians(65535), 65535.0 * kAngle16Radians);
}

// A quarter of 65,536 units is 1.57125 radians, not pi/2, so the values
// differ visibly from those of a true quarter turn.
TEST(Angle16, ValuesAtNotableAngles)
{
  struct Case {
    Angle16 angle;
    double cosine;
    double sine;
  };
  const Case cases[] = {
      {0, 1.0, 0.0},
      {65536, 1.0, 0.0},
      {16384, -0.00045367318954096038, 0.99999989709031325},
      {32768, -0.99999958836127418, -0.00090734628570718912},
      {-550, 0.99870329052788532, -0.050909110076432228},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Cos16(c.angle), c.cosine, 1e-15) << c.angle;
    EXPECT_NEAR(Sin16(c.angle), c.sine, 1e-15) << c.angle;
  }
  EXPECT_EQ(Cos16(0), 1.0);
  EXPECT_EQ(Sin16(0), 0.0);
}

// Every angle the unit can express, against the C library.
TEST(Angle16, AllAnglesAgreeWithCLibrary)
{
  std::uint64_t worst = 0;
  for (Angle16 angle = 0; angle < 65536; ++angle) {
    const double radians = static_cast<double>(angle) * kAngle16Radians;
    worst = std::max(worst, UlpDistance(Cos16(angle), std::cos(radians)));
    worst = std::max(worst, UlpDistance(Sin16(angle), std::sin(radians)));
  }
  EXPECT_LE(worst, 2U);
}

}  // namespace
