// Matrix operations on the 3 x 3 part of Matrix3. Column 3 is never read or
// written. Elements are computed in double and rounded to float once, where
// they are stored.
#include "math/matrix3.h"
#include "math/precision.h"

#include "math/trig.h"

namespace {

// Cos16 and Sin16 of the angle from one range reduction, each rounded to
// float where the rotations store them.
void CosSin16(Angle16 angle, float& c, float& s)
{
  double cosine = 0.0;
  double sine = 0.0;
  SineCosine(Angle16Radians(angle), sine, cosine);
  c = F(cosine);
  s = F(sine);
}

void SetRow(Matrix3& out, int row, float a, float b, float c)
{
  out.m[row][0] = a;
  out.m[row][1] = b;
  out.m[row][2] = c;
}

}  // namespace

void RotationX(Angle16 angle, Matrix3& out)
{
  float c = 0.0f;
  float s = 0.0f;
  CosSin16(angle, c, s);
  SetRow(out, 0, 1.0f, 0.0f, 0.0f);
  SetRow(out, 1, 0.0f, c, s);
  SetRow(out, 2, 0.0f, -s, c);
}

void RotationY(Angle16 angle, Matrix3& out)
{
  float c = 0.0f;
  float s = 0.0f;
  CosSin16(angle, c, s);
  SetRow(out, 0, c, 0.0f, s);
  SetRow(out, 1, 0.0f, 1.0f, 0.0f);
  SetRow(out, 2, -s, 0.0f, c);
}

void RotationZ(Angle16 angle, Matrix3& out)
{
  float c = 0.0f;
  float s = 0.0f;
  CosSin16(angle, c, s);
  SetRow(out, 0, c, s, 0.0f);
  SetRow(out, 1, -s, c, 0.0f);
  SetRow(out, 2, 0.0f, 0.0f, 1.0f);
}

void MatrixMultiply(const Matrix3& a, const Matrix3& b, Matrix3& out)
{
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      out.m[i][j] = F(D(a.m[i][0]) * D(b.m[0][j]) + D(a.m[i][1]) * D(b.m[1][j]) + D(a.m[i][2]) * D(b.m[2][j]));
    }
  }
}

void RotationXYZ(Angle16 ax, Angle16 ay, Angle16 az, Matrix3& out)
{
  // Zero-initialised so that column 3 of the temporaries is defined, though
  // nothing reads it.
  Matrix3 x{};
  Matrix3 y{};
  Matrix3 z{};
  Matrix3 zy{};
  RotationX(ax, x);
  RotationY(ay, y);
  RotationZ(az, z);
  MatrixMultiply(z, y, zy);
  MatrixMultiply(zy, x, out);
}

void LookAtMatrix(const Vector3& dir, const Vector3& up, Matrix3& out)
{
  Vector3 forward = dir;
  Normalize(forward);

  // One Gram-Schmidt step: the part of up perpendicular to forward.
  Vector3 upAxis = up;
  const double along = DotProduct(upAxis, forward);
  upAxis.x = F(D(upAxis.x) - along * D(forward.x));
  upAxis.y = F(D(upAxis.y) - along * D(forward.y));
  upAxis.z = F(D(upAxis.z) - along * D(forward.z));
  Normalize(upAxis);

  Vector3 right{};
  CrossProduct(right, forward, upAxis);

  SetRow(out, 0, right.x, right.y, right.z);
  SetRow(out, 1, upAxis.x, upAxis.y, upAxis.z);
  SetRow(out, 2, forward.x, forward.y, forward.z);
}

void TransformVector(const Matrix3& m, const Vector3& v, Vector3& out)
{
  out.x = F(D(m.m[0][0]) * D(v.x) + D(m.m[0][1]) * D(v.y) + D(m.m[0][2]) * D(v.z));
  out.y = F(D(m.m[1][0]) * D(v.x) + D(m.m[1][1]) * D(v.y) + D(m.m[1][2]) * D(v.z));
  out.z = F(D(m.m[2][0]) * D(v.x) + D(m.m[2][1]) * D(v.y) + D(m.m[2][2]) * D(v.z));
}

void InvertMatrix(Matrix3 m, Matrix3& out)
{
  // m is our own copy, so out may be the caller's original. The minors and
  // the determinant stay in double.
  const auto& a = m.m;
  const double d00 = D(a[1][1]) * D(a[2][2]) - D(a[1][2]) * D(a[2][1]);
  const double d01 = D(a[1][0]) * D(a[2][2]) - D(a[1][2]) * D(a[2][0]);
  const double d02 = D(a[1][0]) * D(a[2][1]) - D(a[1][1]) * D(a[2][0]);
  const double det = D(a[0][0]) * d00 - D(a[0][1]) * d01 + D(a[0][2]) * d02;

  out.m[0][0] = F(d00 / det);
  out.m[0][1] = F(-(D(a[0][1]) * D(a[2][2]) - D(a[0][2]) * D(a[2][1])) / det);
  out.m[0][2] = F((D(a[0][1]) * D(a[1][2]) - D(a[0][2]) * D(a[1][1])) / det);
  out.m[1][0] = F(-d01 / det);
  out.m[1][1] = F((D(a[0][0]) * D(a[2][2]) - D(a[0][2]) * D(a[2][0])) / det);
  out.m[1][2] = F(-(D(a[0][0]) * D(a[1][2]) - D(a[0][2]) * D(a[1][0])) / det);
  out.m[2][0] = F(d02 / det);
  out.m[2][1] = F(-(D(a[0][0]) * D(a[2][1]) - D(a[0][1]) * D(a[2][0])) / det);
  out.m[2][2] = F((D(a[0][0]) * D(a[1][1]) - D(a[0][1]) * D(a[1][0])) / det);
}
