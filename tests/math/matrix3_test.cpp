// Matrix operations: the rotations and their order, products, the look-at
// frame, the inverse, and that column 3 is never touched.
#include "math/matrix3.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

// Checks the matrix functions with hand-worked cases and with random ones that must satisfy a
// known property. Marked and Rows build matrices whose column 3 carries a marker, the function
// under test fills or reads them, and the Expect helpers compare the nine real elements and the
// marker bits. Several tests hold functions against each other, such as RotationXYZ against the
// product of the axis rotations. Generators have fixed seeds, so a failure repeats on the same
// build.
constexpr Angle16 kQuarter = 16384;

// Column 3 holds a signalling-NaN pattern: an operation that reads it turns
// results into NaN, one that writes it changes the bits.
constexpr std::uint32_t kColumn3Bits = 0x7FA5A5A5U;

// Fills the nine real elements with a value the test does not expect in all of them, so an element
// the function forgets to write shows up.
Matrix3 Marked(float fill)
{
  Matrix3 m{};
  for (auto& row : m.m) {
    row[0] = row[1] = row[2] = fill;
    row[3] = std::bit_cast<float>(kColumn3Bits);
  }
  return m;
}

void ExpectColumn3Untouched(const Matrix3& m)
{
  for (int i = 0; i < 3; ++i) {
    // Compared as bits, because a NaN is unequal even to itself.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(m.m[i][3]), kColumn3Bits) << "row " << i;
  }
}

// With the default tolerance of 0 the values must be equal, though -0 still matches 0, as in the
// negated sines of a zero angle. A NaN fails at any tolerance.
void ExpectRows(const Matrix3& m, const float (&rows)[3][3], float tolerance = 0.0f)
{
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(m.m[i][j], rows[i][j], tolerance) << "element " << i << "," << j;
    }
  }
}

void ExpectNear(const Vector3& v, float x, float y, float z, float tolerance)
{
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

constexpr float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// Inputs carry the marker as well, so a function that uses column 3 in its arithmetic spoils its
// result with NaN.
Matrix3 Rows(const float (&rows)[3][3])
{
  Matrix3 m = Marked(0);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      m.m[i][j] = rows[i][j];
    }
  }
  return m;
}

Vector3 Apply(const Matrix3& m, const Vector3& v)
{
  Vector3 out{};
  TransformVector(m, v, out);
  return out;
}

TEST(Matrix3, IsThreeRowsOfFourFloats)
{
  static_assert(sizeof(Matrix3) == 48);
}

TEST(Matrix3, ZeroAnglesGiveIdentityAndLeaveColumn3)
{
  using Rotation = void (*)(Angle16, Matrix3&);
  for (const Rotation rotation : {Rotation{RotationX}, Rotation{RotationY}, Rotation{RotationZ}}) {
    Matrix3 m = Marked(5);
    rotation(0, m);
    ExpectRows(m, kIdentity);
    ExpectColumn3Untouched(m);
  }
  Matrix3 m = Marked(5);
  RotationXYZ(0, 0, 0, m);
  ExpectRows(m, kIdentity);
  ExpectColumn3Untouched(m);
}

TEST(Matrix3, EveryOutputLeavesColumn3)
{
  const Matrix3 a = Rows({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}});
  Matrix3 out = Marked(1);
  MatrixMultiply(a, a, out);
  ExpectColumn3Untouched(out);
  // Row 0 times column 0 is 1*1 + 2*0 + 3*5 = 16.
  EXPECT_EQ(out.m[0][0], 16.0f);  // no NaN from column 3 of the inputs

  out = Marked(1);
  RotationXYZ(100, 2000, 30000, out);
  ExpectColumn3Untouched(out);

  out = Marked(1);
  LookAtMatrix(Vector3{1, 2, 3}, Vector3{0, 0, 1}, out);
  ExpectColumn3Untouched(out);

  out = Marked(1);
  InvertMatrix(a, out);
  ExpectColumn3Untouched(out);
  EXPECT_FALSE(std::isnan(out.m[0][0]));

  // TransformVector reads only columns 0 to 2 of its matrix.
  const Vector3 v = Apply(a, Vector3{1, 1, 1});
  // Multiplying by (1, 1, 1) sums each row: 1+2+3, 0+1+4 and 5+6+0.
  EXPECT_EQ(v.x, 6.0f);
  EXPECT_EQ(v.y, 5.0f);
  EXPECT_EQ(v.z, 11.0f);
}

// The angle 16,384 is 1.57125 radians: a little past a quarter turn.
TEST(Matrix3, QuarterUnitRotationsTurnTheAxes)
{
  struct Case {
    const char* name;
    void (*rotation)(Angle16, Matrix3&);
    Vector3 input;
    Vector3 expected;
  };
  // Each input is an axis, so the result is one column of the matrix. For RotationZ and x that is
  // (c, -s, 0): a positive angle turns x towards -y.
  const Case cases[] = {
      {"RotationZ", RotationZ, {1, 0, 0}, {-0.00045367f, -0.99999988f, 0}},
      {"RotationX", RotationX, {0, 1, 0}, {0, -0.00045367f, -0.99999988f}},
      {"RotationY", RotationY, {0, 0, 1}, {0.99999988f, 0, -0.00045367f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Matrix3 m{};
    c.rotation(kQuarter, m);
    ExpectNear(Apply(m, c.input), c.expected.x, c.expected.y, c.expected.z, 1e-7f);
  }
}

TEST(Matrix3, RotationsUseTheStoredFloatCosineAndSine)
{
  // The expected elements are the double results rounded once to float, and the comparisons below
  // allow no tolerance.
  const float c = static_cast<float>(Cos16(-550));
  const float s = static_cast<float>(Sin16(-550));
  Matrix3 x{};
  Matrix3 y{};
  Matrix3 z{};
  RotationX(-550, x);
  RotationY(-550, y);
  RotationZ(-550, z);
  ExpectRows(x, {{1, 0, 0}, {0, c, s}, {0, -s, c}});
  ExpectRows(y, {{c, 0, s}, {0, 1, 0}, {-s, 0, c}});
  ExpectRows(z, {{c, s, 0}, {-s, c, 0}, {0, 0, 1}});
}

TEST(Matrix3, RotationXYZTurnsAboutXFirst)
{
  Matrix3 xyz{};
  RotationXYZ(kQuarter, kQuarter, 0, xyz);
  // The turn about x takes y to about -z, and the turn about y then takes -z to -x. The small
  // 0.00045 parts remain because the angle is slightly more than a quarter turn.
  ExpectNear(Apply(xyz, Vector3{0, 1, 0}), -1.0f, -0.00045f, 0.00045f, 1e-5f);

  // The other order lands somewhere else entirely.
  Matrix3 x{};
  Matrix3 y{};
  Matrix3 xy{};
  RotationX(kQuarter, x);
  RotationY(kQuarter, y);
  // In x times y the right-hand factor acts first. The turn about y leaves the y axis alone, then
  // the turn about x sends it to about -z.
  MatrixMultiply(x, y, xy);
  ExpectNear(Apply(xy, Vector3{0, 1, 0}), 0.0f, -0.00045f, -1.0f, 1e-5f);
}

// Turning step by step about x, then y, then z agrees with the combined
// matrix to within float rounding.
TEST(Matrix3, RotationXYZMatchesStepByStepTurns)
{
  std::mt19937 random(3);
  // The range passes a full turn of 65,536 units on both sides, so negative and wrapped angles are
  // covered too.
  std::uniform_int_distribution<Angle16> angle(-70000, 70000);
  std::uniform_real_distribution<float> coordinate(-10, 10);
  for (int i = 0; i < 1000; ++i) {
    const Angle16 ax = angle(random);
    const Angle16 ay = angle(random);
    const Angle16 az = angle(random);
    const Vector3 v{coordinate(random), coordinate(random), coordinate(random)};
    Matrix3 x{};
    Matrix3 y{};
    Matrix3 z{};
    Matrix3 xyz{};
    RotationX(ax, x);
    RotationY(ay, y);
    RotationZ(az, z);
    RotationXYZ(ax, ay, az, xyz);
    // The innermost call acts first. Each Apply rounds its vector to float, which the combined
    // matrix does not, so a tolerance is needed here.
    const Vector3 stepped = Apply(z, Apply(y, Apply(x, v)));
    const Vector3 combined = Apply(xyz, v);
    ExpectNear(combined, stepped.x, stepped.y, stepped.z, 1e-5f);
  }
}

// Bit for bit Z Y X from the separate calls, each element rounded to float
// once. An optimiser that keeps the unrounded double cosine of an axis
// rotation (GCC 12's SLP vectoriser at -O3 does) breaks this by an ulp, and
// with it the sameness of the native and Windows pictures.
TEST(Matrix3, RotationXYZIsExactlyTheProductOfTheAxisRotations)
{
  std::mt19937 random(17);
  std::uniform_int_distribution<Angle16> angle(0, 65535);
  for (int i = 0; i < 5000; ++i) {
    const Angle16 ax = angle(random);
    const Angle16 ay = angle(random);
    const Angle16 az = angle(random);
    Matrix3 x{};
    Matrix3 y{};
    Matrix3 z{};
    Matrix3 zy{};
    Matrix3 expected{};
    RotationX(ax, x);
    RotationY(ay, y);
    RotationZ(az, z);
    // The grouping matters: rounded products are not associative, so Z(YX) could differ from (ZY)X
    // in the last bit, and the comparison below is exact.
    MatrixMultiply(z, y, zy);
    MatrixMultiply(zy, x, expected);
    Matrix3 combined{};
    RotationXYZ(ax, ay, az, combined);
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        // ASSERT ends the test at the first difference, where EXPECT could print thousands.
        // Comparing bits also tells -0 from 0.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(combined.m[r][c]), std::bit_cast<std::uint32_t>(expected.m[r][c]))
            << "angles " << ax << ", " << ay << ", " << az << ", element " << r << "," << c;
      }
    }
  }
}

TEST(Matrix3, ProductsEvaluateInDouble)
{
  // (1 + 2^-20)^2 - (1 + 2^-19) is 2^-40 in double and 0 in float.
  constexpr float kOnePlus20 = 1.0f + 0x1p-20f;
  constexpr float kMinusOnePlus19 = -(1.0f + 0x1p-19f);
  // Row 0 of a times column 0 of b gives the difference described above. Each factor is exact in
  // float, so only the precision of the sum decides between 2^-40 and 0.
  const Matrix3 a = Rows({{kOnePlus20, kMinusOnePlus19, 0}, {0, 1, 0}, {0, 0, 1}});
  const Matrix3 b = Rows({{kOnePlus20, 0, 0}, {1, 1, 0}, {0, 0, 1}});
  Matrix3 out{};
  MatrixMultiply(a, b, out);
  EXPECT_EQ(out.m[0][0], 0x1p-40f);
  // The same sum through TransformVector, with the vector in place of column 0 of b.
  EXPECT_EQ(Apply(a, Vector3{kOnePlus20, 1, 0}).x, 0x1p-40f);
}

TEST(Matrix3, TransformVectorTakesColumns)
{
  const Matrix3 m = Rows({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  const Vector3 x = Apply(m, Vector3{2, 0, 0});
  const Vector3 z = Apply(m, Vector3{0, 0, -1});
  // Twice column 0 is (2, 8, 14); taking the vector as a row would give (2, 4, 6) instead.
  EXPECT_TRUE(x.x == 2 && x.y == 8 && x.z == 14);
  EXPECT_TRUE(z.x == -3 && z.y == -6 && z.z == -9);
}

TEST(Matrix3, LookAtAlongYWithTiltedUp)
{
  const Vector3 dir{0, 5, 0};
  const Vector3 up{0, 3, 7};
  Matrix3 m = Marked(9);
  LookAtMatrix(dir, up, m);
  // Row 2 is dir at unit length. Row 1 is up without its part along dir, (0, 0, 7), at unit
  // length. Row 0 is the cross product of row 2 and row 1, here +x.
  ExpectRows(m, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  EXPECT_TRUE(dir.x == 0 && dir.y == 5 && dir.z == 0);
  EXPECT_TRUE(up.x == 0 && up.y == 3 && up.z == 7);
}

// Expands along row 0 in double, so the check adds hardly any rounding of its own to that of the
// float elements.
double Determinant(const Matrix3& m)
{
  auto e = [&m](int i, int j) { return static_cast<double>(m.m[i][j]); };
  return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) - e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
         e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

Vector3 Row(const Matrix3& m, int i)
{
  return Vector3{m.m[i][0], m.m[i][1], m.m[i][2]};
}

TEST(Matrix3, LookAtBuildsAnOrthonormalLeftHandedFrame)
{
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(-100, 100);
  for (int i = 0; i < 1000; ++i) {
    Vector3 dir{coordinate(random), coordinate(random), coordinate(random)};
    const Vector3 up{coordinate(random), coordinate(random), coordinate(random)};
    Matrix3 m{};
    LookAtMatrix(dir, up, m);
    for (int r = 0; r < 3; ++r) {
      for (int s = 0; s < 3; ++s) {
        // Each row has length 1 and is at right angles to the other two.
        EXPECT_NEAR(DotProduct(Row(m, r), Row(m, s)), r == s ? 1.0 : 0.0, 1e-5) << r << s;
      }
    }
    // For orthonormal rows the determinant is 1 or -1, and -1 is what makes the frame left-handed.
    EXPECT_NEAR(Determinant(m), -1.0, 1e-5);
    // Normalize changes dir in place, so it must come after LookAtMatrix has had the original. Row
    // 2 must then match it exactly.
    Normalize(dir);
    ExpectNear(Row(m, 2), dir.x, dir.y, dir.z, 0.0f);
    // Row 1 must lean towards up; a frame with that row flipped would still pass the length and
    // angle checks.
    EXPECT_GE(DotProduct(Row(m, 1), up), 0.0);
  }
}

TEST(Matrix3, InvertDiagonal)
{
  Matrix3 out = Marked(3);
  // The diagonal holds powers of two, so the reciprocals are exact in float and need no tolerance.
  InvertMatrix(Rows({{2, 0, 0}, {0, 4, 0}, {0, 0, 8}}), out);
  ExpectRows(out, {{0.5f, 0, 0}, {0, 0.25f, 0}, {0, 0, 0.125f}});
}

TEST(Matrix3, InverseOfLookAtIsItsTranspose)
{
  Matrix3 m{};
  LookAtMatrix(Vector3{3, -4, 12}, Vector3{1, 1, 1}, m);
  Matrix3 inverse{};
  InvertMatrix(m, inverse);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      // For orthonormal rows the inverse equals the transpose, whichever hand the frame has.
      EXPECT_NEAR(inverse.m[i][j], m.m[j][i], 1e-6f) << i << "," << j;
    }
  }
}

TEST(Matrix3, InvertIntoTheMatrixPassed)
{
  const Matrix3 original = Rows({{1, 2, 3}, {0, 1, 4}, {5, 6, 0}});
  Matrix3 separate{};
  InvertMatrix(original, separate);
  // The determinant is -24 + 40 - 15 = 1, so every element of the inverse is a whole number and is
  // compared exactly.
  ExpectRows(separate, {{-24, 18, 5}, {20, -15, -4}, {-5, 4, 1}});

  Matrix3 aliased = original;
  // Input and output are the same object here. Writing an element before every input has been read
  // would make the result differ from separate.
  InvertMatrix(aliased, aliased);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(aliased.m[i][j], separate.m[i][j]);
    }
  }
  ExpectColumn3Untouched(aliased);
}

TEST(Matrix3, InverseTimesMatrixIsIdentity)
{
  std::mt19937 random(9);
  std::uniform_real_distribution<float> element(-4, 4);
  int tested = 0;
  // Counts only accepted matrices, so rejected draws are replaced and exactly 500 are tested.
  while (tested < 500) {
    Matrix3 m{};
    for (auto& row : m.m) {
      row[0] = element(random);
      row[1] = element(random);
      row[2] = element(random);
    }
    if (std::abs(Determinant(m)) < 1.0) {
      continue;  // ill-conditioned draws say little about the formula
    }
    ++tested;
    Matrix3 inverse{};
    Matrix3 product{};
    InvertMatrix(m, inverse);
    MatrixMultiply(inverse, m, product);
    ExpectRows(product, kIdentity, 1e-4f);
  }
}

TEST(Matrix3, SingularInverseGivesNonFiniteWithoutTrapping)
{
  Matrix3 out{};
  // Row 1 is twice row 0, so the determinant is 0. The cofactor for element 0,0 is 4*1 - 6*0 = 4,
  // and dividing it by zero gives an infinity; isfinite is false for a NaN as well.
  InvertMatrix(Rows({{1, 2, 3}, {2, 4, 6}, {0, 0, 1}}), out);
  EXPECT_FALSE(std::isfinite(out.m[0][0]));
}

}  // namespace
