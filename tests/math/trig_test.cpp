// Sine and Cosine: exact values, agreement with the C library, symmetry and
// behaviour beyond the accurate range.
#include "math/trig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tests/math/ulp.h"

namespace {

// The C library's sin and cos are within an ulp of the truth on this
// machine; ours are meant to be too, so two apart is the most we allow.
constexpr std::uint64_t kMaxUlps = 2;

TEST(Trig, ExactAtZeroAndTinyArguments)
{
  EXPECT_EQ(std::bit_cast<std::uint64_t>(Sine(0.0)), 0U);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(Sine(-0.0)), std::bit_cast<std::uint64_t>(-0.0));
  EXPECT_EQ(Cosine(0.0), 1.0);
  EXPECT_EQ(Cosine(-0.0), 1.0);
  for (const double tiny : {1e-300, 4.9e-324, 1e-10, -3e-9}) {
    EXPECT_EQ(Sine(tiny), tiny) << tiny;
    EXPECT_EQ(Cosine(tiny), 1.0) << tiny;
  }
}

// Correctly rounded values, worked out with 200-bit arithmetic. Bit-exact
// results are what keeps the native and the Windows builds' pictures equal.
TEST(Trig, CorrectlyRoundedAtChosenArguments)
{
  struct Case {
    double x;
    double sine;
    double cosine;
  };
  const Case cases[] = {
      {0.5, 0x1.eaee8744b05f0p-2, 0x1.c1528065b7d50p-1},
      {1.0, 0x1.aed548f090ceep-1, 0x1.14a280fb5068cp-1},
      {2.0, 0x1.d18f6ead1b446p-1, -0x1.aa22657537205p-2},
      {3.0, 0x1.210386db6d55bp-3, -0x1.fae04be85e5d2p-1},
      {10.0, -0x1.1689ef5f34f52p-1, -0x1.ad9ac890c6b1fp-1},
      {100.0, -0x1.03425b78c4db8p-1, 0x1.b981dbf665fdfp-1},
      {1e5, 0x1.24daa9c527e96p-5, -0x1.ffac3841b3da7p-1},
      {1e6, -0x1.6664b2568d867p-2, 0x1.df9df9906d32cp-1},
      // The doubles nearest pi/4, pi/2, pi and 2 pi: the last three leave a
      // residue of about 1e-16 that only an extended pi/2 recovers.
      {0.7853981633974483, 0x1.6a09e667f3bccp-1, 0x1.6a09e667f3bcdp-1},
      {1.5707963267948966, 1.0, 0x1.1a62633145c07p-54},
      {3.141592653589793, 0x1.1a62633145c07p-53, -1.0},
      {6.283185307179586, -0x1.1a62633145c07p-52, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sine(c.x), c.sine) << c.x;
    EXPECT_EQ(Cosine(c.x), c.cosine) << c.x;
  }
}

TEST(Trig, NotANumberForNaNAndInfinities)
{
  for (const double x : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
    EXPECT_TRUE(std::isnan(Sine(x))) << x;
    EXPECT_TRUE(std::isnan(Cosine(x))) << x;
  }
}

// Uniform on several scales, so that small arguments are not swamped by
// large ones.
TEST(Trig, AgreesWithCLibraryOnRandomArguments)
{
  std::mt19937_64 random(20240601);
  for (const double range : {1.0, 10.0, 1e3, 1e6}) {
    std::uniform_real_distribution<double> pick(-range, range);
    std::uint64_t worstSine = 0;
    std::uint64_t worstCosine = 0;
    for (int i = 0; i < 200000; ++i) {
      const double x = pick(random);
      worstSine = std::max(worstSine, UlpDistance(Sine(x), std::sin(x)));
      worstCosine = std::max(worstCosine, UlpDistance(Cosine(x), std::cos(x)));
    }
    EXPECT_LE(worstSine, kMaxUlps) << "range " << range;
    EXPECT_LE(worstCosine, kMaxUlps) << "range " << range;
  }
}

// Next to a multiple of pi/2 the result is tiny and the reduction must keep
// the digits that cancel; a reduction by a two-part pi/2 fails here.
TEST(Trig, AgreesWithCLibraryNextToMultiplesOfHalfPi)
{
  std::uint64_t worst = 0;
  for (std::int64_t k = 1; k <= 1000000; k += 7) {
    const double centre = static_cast<double>(k) * 1.5707963267948966;
    for (const double x : {centre, std::nextafter(centre, 0.0), std::nextafter(centre, 2e6)}) {
      worst = std::max(worst, UlpDistance(Sine(x), std::sin(x)));
      worst = std::max(worst, UlpDistance(Cosine(x), std::cos(x)));
    }
  }
  EXPECT_LE(worst, kMaxUlps);
}

// Round to nearest commutes with negation, so the symmetry holds bit for bit.
TEST(Trig, OddSineAndEvenCosineBitForBit)
{
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> pick(0.0, 2e6);
  for (int i = 0; i < 20000; ++i) {
    const double x = pick(random);
    EXPECT_EQ(Sine(-x), -Sine(x)) << x;
    EXPECT_EQ(Cosine(-x), Cosine(x)) << x;
  }
}

// Beyond the accurate range the reduction loses accuracy, but every finite
// argument still terminates with a result on the unit circle.
TEST(Trig, HugeArgumentsStayOnTheUnitCircle)
{
  for (const double x : {2e6, 1e9, 0x1p51, 0x1p52 + 1.0, 1e17, 1e100, 1e300, std::numeric_limits<double>::max(),
                         -std::numeric_limits<double>::max()}) {
    const double s = Sine(x);
    const double c = Cosine(x);
    ASSERT_TRUE(std::isfinite(s) && std::isfinite(c)) << x;
    EXPECT_LE(std::abs(s), 1.0) << x;
    EXPECT_LE(std::abs(c), 1.0) << x;
    EXPECT_NEAR(s * s + c * c, 1.0, 1e-12) << x;
  }
}

// Up to 1.5 x 2^20 the careful reduction applies; just beyond it the coarse
// steps take over and still agree closely.
TEST(Trig, StaysCloseJustBeyondTheCarefulRange)
{
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> pick(1.5e6, 1e7);
  for (int i = 0; i < 20000; ++i) {
    const double x = pick(random);
    EXPECT_NEAR(Sine(x), std::sin(x), 1e-9) << x;
    EXPECT_NEAR(Cosine(x), std::cos(x), 1e-9) << x;
  }
}

// The paired form shares one reduction; it must not change a single bit.
TEST(Trig, SineCosineMatchesSineAndCosineBitForBit)
{
  std::mt19937_64 random(13);
  std::vector<double> xs = {0.0,
                            -0.0,
                            1e-300,
                            0x1p-27,
                            -0x1p-27,
                            0.7853981633974483,
                            1.5707963267948966,
                            1e300,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (const double range : {1e-6, 1.0, 10.0, 1e6, 1e12}) {
    std::uniform_real_distribution<double> pick(-range, range);
    for (int i = 0; i < 20000; ++i) {
      xs.push_back(pick(random));
    }
  }
  for (const double x : xs) {
    double sine = 0.0;
    double cosine = 0.0;
    SineCosine(x, sine, cosine);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sine), std::bit_cast<std::uint64_t>(Sine(x))) << x;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(cosine), std::bit_cast<std::uint64_t>(Cosine(x))) << x;
  }
}

}  // namespace
