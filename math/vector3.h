// Vector3 and the vector operations: cross and dot products, normalisation,
// subtraction. Single-precision storage, double-precision arithmetic.
#pragma once

// A point, offset or direction: three IEEE single-precision floats, nothing else.
struct Vector3 {
  float x;
  float y;
  float z;
};

// out = a x b. The output comes first; it must not share storage with a or b.
void CrossProduct(Vector3& out, const Vector3& a, const Vector3& b);

// a . b, returned in double precision (not rounded to float).
double DotProduct(const Vector3& a, const Vector3& b);

// Scales v to unit length in place. The length is taken in double precision
// and not tested: a zero vector gives infinities or NaNs.
void Normalize(Vector3& v);

// v <- v - p, in place.
void Subtract(Vector3& v, const Vector3& p);
