// Matrix3 and its operations: axis rotations, products, the look-at frame
// and the 3 x 3 inverse.
#pragma once

#include "math/angle16.h"
#include "math/vector3.h"

// Three rows of four single-precision floats. m[i][j] is row i, column j.
// Only columns 0 to 2 take part in arithmetic: no operation reads or writes
// column 3, so an output keeps whatever its column 3 held. A matrix acts on
// column vectors: (M v).x = m[0][0] v.x + m[0][1] v.y + m[0][2] v.z.
struct Matrix3 {
  float m[3][4];
};

// Axis rotations. +sin stands above the diagonal and -sin below it, so with a
// positive angle RotationX turns +y towards -z, RotationY turns +z towards +x
// and RotationZ turns +x towards -y. Each writes all nine elements.
void RotationX(Angle16 angle, Matrix3& out);
void RotationY(Angle16 angle, Matrix3& out);
void RotationZ(Angle16 angle, Matrix3& out);

// out = a b. out must not share storage with a or b.
void MatrixMultiply(const Matrix3& a, const Matrix3& b, Matrix3& out);

// out = RotationZ(az) RotationY(ay) RotationX(ax): a vector is turned first
// about x, then about y, then about z.
void RotationXYZ(Angle16 ax, Angle16 ay, Angle16 az, Matrix3& out);

// The rows right, up and forward of a frame that looks along dir, by one
// Gram-Schmidt step of up against dir. dir must not be zero and up must not
// be parallel to it; neither is tested. dir and up are left unchanged.
void LookAtMatrix(const Vector3& dir, const Vector3& up, Matrix3& out);

// out = m v. out must not share storage with v.
void TransformVector(const Matrix3& m, const Vector3& v, Vector3& out);

// out = the inverse of m, as adjugate / determinant. m is taken by value, so
// out may be the very matrix passed. A zero determinant is not tested.
void InvertMatrix(Matrix3 m, Matrix3& out);
