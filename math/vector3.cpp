// Vector operations. Each element is computed in double from the float
// inputs and rounded to float once, where it is stored.
#include "math/vector3.h"
#include "math/precision.h"

#include <cmath>

void CrossProduct(Vector3& out, const Vector3& a, const Vector3& b)
{
  out.x = F(D(a.y) * D(b.z) - D(a.z) * D(b.y));
  out.y = F(D(a.z) * D(b.x) - D(a.x) * D(b.z));
  out.z = F(D(a.x) * D(b.y) - D(a.y) * D(b.x));
}

double DotProduct(const Vector3& a, const Vector3& b)
{
  return D(a.x) * D(b.x) + D(a.y) * D(b.y) + D(a.z) * D(b.z);
}

void Normalize(Vector3& v)
{
  // The length stays in double; each quotient is rounded once. sqrt is
  // correctly rounded by IEEE, so this is the same on every target.
  const double length = std::sqrt(D(v.x) * D(v.x) + D(v.y) * D(v.y) + D(v.z) * D(v.z));
  v.x = F(D(v.x) / length);
  v.y = F(D(v.y) / length);
  v.z = F(D(v.z) / length);
}

void Subtract(Vector3& v, const Vector3& p)
{
  v.x = F(D(v.x) - D(p.x));
  v.y = F(D(v.y) - D(p.y));
  v.z = F(D(v.z) - D(p.z));
}
