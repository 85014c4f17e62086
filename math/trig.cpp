// Sine and cosine from IEEE additions and multiplications only, so that every
// build of the module (native, and the 32-bit Windows DLL built for SSE2)
// computes the same bits. Cody-Waite reduction by pi/2 with a three-part split,
// then Taylor kernels on [-pi/4, pi/4].
#include "math/trig.h"

#include <cstdint>

namespace {

// pi/2 in three parts of 33 significant bits and a 53-bit tail. With a
// quadrant count n below 2^20, n times each 33-bit part is exact in double.
constexpr double kPiOver2Part1 = 0x1.921fb544p+0;
constexpr double kPiOver2Part2 = 0x1.0b4611a6p-34;
constexpr double kPiOver2Part3 = 0x1.3198a2ep-69;
constexpr double kPiOver2Tail = 0x1.b839a252049c1p-104;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

// Adding and subtracting 2^52 rounds a magnitude below 2^52 to the nearest
// integer (ties to even): the sum lies in [2^52, 2^53), where doubles are
// spaced by exactly 1. No conversion instruction is involved whose behaviour
// could differ between targets.
constexpr double kRoundingShift = 0x1p52;

// Below this |x| the quadrant count stays under 2^20 (1.5 x 2^20 x 2/pi is
// about 1,001,320), so the careful reduction below is exact up to its tail.
constexpr double kCarefulLimit = 0x1.8p20;

// Below this |r| the kernels' corrections vanish against the leading term:
// sin r rounds to r and cos r to 1.
constexpr double kTinyArgument = 0x1p-27;

// The largest finite double; anything beyond is an infinity or NaN.
constexpr double kMaxFinite = 0x1.fffffffffffffp+1023;

// Taylor coefficients 1/k!, with alternating signs. On |r| <= pi/4 the first
// neglected term (r^19/19! for the sine, r^20/20! for the cosine) is below
// 2^-62 relative to the result.
constexpr double kSin3 = -0x1.5555555555555p-3;
constexpr double kSin5 = 0x1.1111111111111p-7;
constexpr double kSin7 = -0x1.a01a01a01a01ap-13;
constexpr double kSin9 = 0x1.71de3a556c734p-19;
constexpr double kSin11 = -0x1.ae64567f544e4p-26;
constexpr double kSin13 = 0x1.6124613a86d09p-33;
constexpr double kSin15 = -0x1.ae7f3e733b81fp-41;
constexpr double kSin17 = 0x1.952c77030ad4ap-49;

constexpr double kCos4 = 0x1.5555555555555p-5;
constexpr double kCos6 = -0x1.6c16c16c16c17p-10;
constexpr double kCos8 = 0x1.a01a01a01a01ap-16;
constexpr double kCos10 = -0x1.27e4fb7789f5cp-22;
constexpr double kCos12 = 0x1.1eed8eff8d898p-29;
constexpr double kCos14 = -0x1.93974a8c07c9dp-37;
constexpr double kCos16 = 0x1.ae7f3e733b81fp-45;
constexpr double kCos18 = -0x1.6827863b97d97p-53;

double Abs(double x)
{
  return x < 0.0 ? -x : x;
}

// hi + lo = a + b exactly, whatever the magnitudes (Knuth's two-sum).
void TwoSum(double a, double b, double& hi, double& lo)
{
  hi = a + b;
  const double bPart = hi - a;
  lo = (a - (hi - bPart)) + (b - bPart);
}

// The reduced argument r = hi + lo in [-pi/4, pi/4] (to a hair) and the
// quadrant: x = quadrant x pi/2 + r, quadrant taken modulo 4.
struct Reduced {
  double hi;
  double lo;
  std::uint32_t quadrant;
};

// The integer nearest to x, ties to even, symmetric about zero. From 2^52 on
// every double is an integer already.
double RoundToInteger(double x)
{
  const double magnitude = Abs(x);
  if (!(magnitude < kRoundingShift)) {
    return x;
  }
  const double rounded = (magnitude + kRoundingShift) - kRoundingShift;
  return x < 0.0 ? -rounded : rounded;
}

// Low two bits of an integer-valued double of any size. Beyond 2^63 every
// double is a multiple of 4.
std::uint32_t QuadrantBits(double n)
{
  constexpr double kLimit = 0x1p63;
  if (!(Abs(n) < kLimit)) {
    return 0;
  }
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(n)) & 3U);
}

// x is finite.
void Reduce(double x, Reduced& out)
{
  std::uint32_t quadrant = 0;

  // Far arguments: three-part steps without the exact bookkeeping. Each step
  // takes the magnitude down by about 2^50, so even the largest double needs
  // about twenty; the cap only guards the loop's end. Results here are
  // deterministic but lose accuracy as |x| grows, since pi/2 is carried to
  // 152 bits only.
  for (int step = 0; step < 64 && !(Abs(x) < kCarefulLimit); ++step) {
    const double n = RoundToInteger(x * kTwoOverPi);
    quadrant += QuadrantBits(n);
    x = ((x - n * kPiOver2Part1) - n * kPiOver2Part2) - n * kPiOver2Part3;
  }

  // Near arguments: n below 2^20, so n x part1, n x part2 and n x part3 are
  // exact, and x - n x part1 is exact as well (the two lie within a factor of
  // two of each other). The rest is carried as a double-double.
  const double n = RoundToInteger(x * kTwoOverPi);
  quadrant += QuadrantBits(n);
  const double r1 = x - n * kPiOver2Part1;
  double a = 0.0;
  double aError = 0.0;
  TwoSum(r1, -(n * kPiOver2Part2), a, aError);
  double b = 0.0;
  double bError = 0.0;
  TwoSum(a, -(n * kPiOver2Part3), b, bError);
  const double low = (aError + bError) - n * kPiOver2Tail;
  TwoSum(b, low, out.hi, out.lo);
  out.quadrant = quadrant & 3U;
}

// sin(hi + lo) for |hi| <= pi/4, |lo| tiny against hi.
double SinKernel(double hi, double lo)
{
  if (Abs(hi) < kTinyArgument) {
    return hi + lo;
  }
  const double z = hi * hi;
  const double p =
      kSin3 + z * (kSin5 + z * (kSin7 + z * (kSin9 + z * (kSin11 + z * (kSin13 + z * (kSin15 + z * kSin17))))));
  // sin(hi + lo) ~ sin hi + lo cos hi, with cos hi ~ 1 - z/2 ample for lo.
  return hi + (hi * z * p + lo * (1.0 - 0.5 * z));
}

// cos(hi + lo) for |hi| <= pi/4, |lo| tiny against hi.
double CosKernel(double hi, double lo)
{
  if (Abs(hi) < kTinyArgument) {
    return 1.0;
  }
  const double z = hi * hi;
  const double halfZ = 0.5 * z;
  const double q =
      kCos4 + z * (kCos6 + z * (kCos8 + z * (kCos10 + z * (kCos12 + z * (kCos14 + z * (kCos16 + z * kCos18))))));
  // 1 - z/2 rounds by up to half an ulp of a value near 0.7; keep that error
  // (exact, as |1| >= |z/2|) and add it back with the small terms.
  const double head = 1.0 - halfZ;
  const double headError = (1.0 - head) - halfZ;
  // cos(hi + lo) ~ cos hi - lo sin hi, with sin hi ~ hi ample for lo.
  return head + (headError + (z * z * q - hi * lo));
}

}  // namespace

double Sine(double x)
{
  if (!(Abs(x) <= kMaxFinite)) {
    return x - x;  // NaN for NaN and both infinities
  }
  if (Abs(x) < kTinyArgument) {
    return x;  // keeps the sign of zero
  }
  Reduced r{};
  Reduce(x, r);
  switch (r.quadrant) {
    case 0:
      return SinKernel(r.hi, r.lo);
    case 1:
      return CosKernel(r.hi, r.lo);
    case 2:
      return -SinKernel(r.hi, r.lo);
    default:
      return -CosKernel(r.hi, r.lo);
  }
}

double Cosine(double x)
{
  if (!(Abs(x) <= kMaxFinite)) {
    return x - x;
  }
  Reduced r{};
  Reduce(x, r);
  switch (r.quadrant) {
    case 0:
      return CosKernel(r.hi, r.lo);
    case 1:
      return -SinKernel(r.hi, r.lo);
    case 2:
      return -CosKernel(r.hi, r.lo);
    default:
      return SinKernel(r.hi, r.lo);
  }
}

void SineCosine(double x, double& sine, double& cosine)
{
  if (!(Abs(x) <= kMaxFinite)) {
    sine = x - x;
    cosine = sine;
    return;
  }
  if (Abs(x) < kTinyArgument) {
    sine = x;
    cosine = 1.0;
    return;
  }
  Reduced r{};
  Reduce(x, r);
  const double s = SinKernel(r.hi, r.lo);
  const double c = CosKernel(r.hi, r.lo);
  // Quadrant q turns (sin, cos) of r by q quarter turns.
  const bool swap = (r.quadrant & 1U) != 0;
  const double sineMagnitude = swap ? c : s;
  const double cosineMagnitude = swap ? s : c;
  sine = (r.quadrant & 2U) != 0 ? -sineMagnitude : sineMagnitude;
  cosine = ((r.quadrant + 1U) & 2U) != 0 ? -cosineMagnitude : cosineMagnitude;
}
