// Vector operations: results, and that each element is computed in double
// and rounded to float only once.
#include "math/vector3.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 1 + 2^-20 squared is 1 + 2^-19 + 2^-40: in float the 2^-40 is lost before
// the subtraction, in double it survives it. Each precision case below is
// built so that a float evaluation gives 0 where the double one gives 2^-40.
constexpr float kOnePlus20 = 1.0f + 0x1p-20f;
constexpr float kOnePlus19 = 1.0f + 0x1p-19f;
constexpr float kTiny = 0x1p-40f;

void ExpectVector(const Vector3& v, float x, float y, float z)
{
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

TEST(Vector3, IsThreePackedFloats)
{
  static_assert(sizeof(Vector3) == 12);
  static_assert(offsetof(Vector3, y) == 4 && offsetof(Vector3, z) == 8);
}

TEST(Vector3, CrossProductOfAxes)
{
  struct Case {
    Vector3 a;
    Vector3 b;
    Vector3 expected;
  };
  const Case cases[] = {
      {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, {{2, 3, 4}, {5, 6, 7}, {-3, 6, -3}},
  };
  for (const Case& c : cases) {
    Vector3 out{9, 9, 9};
    CrossProduct(out, c.a, c.b);
    ExpectVector(out, c.expected.x, c.expected.y, c.expected.z);
  }
}

TEST(Vector3, CrossProductEvaluatesInDouble)
{
  Vector3 out{};
  CrossProduct(out, Vector3{0, kOnePlus20, kOnePlus19}, Vector3{0, 1, kOnePlus20});
  EXPECT_EQ(out.x, kTiny);
}

TEST(Vector3, DotProductIsNotRoundedToFloat)
{
  EXPECT_EQ(DotProduct(Vector3{kOnePlus20, -kOnePlus19, 0}, Vector3{kOnePlus20, 1, 5}), 0x1p-40);
  // 1 + 2^-30 has no float of its own; the double result keeps it.
  EXPECT_EQ(DotProduct(Vector3{1, 0x1p-15f, 0}, Vector3{1, 0x1p-15f, 0}), 1.0 + 0x1p-30);
}

TEST(Vector3, NormalizeScalesToUnitLengthInPlace)
{
  Vector3 v{3, 0, 4};
  Normalize(v);
  ExpectVector(v, 0.6f, 0.0f, 0.8f);

  Vector3 w{0, -5, 0};
  Normalize(w);
  ExpectVector(w, 0.0f, -1.0f, 0.0f);

  // Squares of 1e30 overflow a float but not the double the length is
  // taken in.
  Vector3 large{1e30f, 0, 1e30f};
  Normalize(large);
  EXPECT_FLOAT_EQ(large.x, 0.70710678f);
  EXPECT_FLOAT_EQ(large.z, 0.70710678f);
}

TEST(Vector3, NormalizeOfZeroGivesNaNWithoutTrapping)
{
  Vector3 v{0, 0, 0};
  Normalize(v);
  EXPECT_TRUE(std::isnan(v.x) && std::isnan(v.y) && std::isnan(v.z));
}

TEST(Vector3, SubtractInPlace)
{
  Vector3 v{5, -2, 0.5f};
  Subtract(v, Vector3{1, 3, 0.25f});
  ExpectVector(v, 4.0f, -5.0f, 0.25f);

  Vector3 self{7, 8, 9};
  Subtract(self, self);
  ExpectVector(self, 0.0f, 0.0f, 0.0f);
}

}  // namespace
