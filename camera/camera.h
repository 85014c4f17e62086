// The camera: two key paths (eye and target), a view built from the keys of
// a frame, and the perspective projection of view-space points to the screen.
#pragma once

#include <cstdint>

#include "math/matrix3.h"
#include "math/vector3.h"

// Keys per path, and so the largest key count.
inline constexpr int kCameraMaxKeys = 1030;

// A plain record, fields in this order. The camera owns its two key paths
// (one heap block of kCameraMaxKeys keys each) from CameraCreate on.
struct Camera {
  char name[32];                // at most 31 characters and a terminating zero
  Vector3* eye;                 // eye key chosen by the last CameraComputeFrame
  Vector3* target;              // target key chosen by the last CameraComputeFrame
  Vector3 up;                   // up hint; need be neither unit nor perpendicular
  Matrix3 view;                 // world to view: rows right, up, forward
  Vector3 position;             // copy of the current eye key
  Matrix3 inverse;              // view to world; kept in step with view
  float planeOffset;            // added to the perspective divisor
  float focalLength;            // divides the view depth in the perspective divisor
  std::int32_t eyeKeyCount;     // 1 to kCameraMaxKeys
  std::int32_t targetKeyCount;  // 1 to kCameraMaxKeys
  Vector3* eyePath;             // kCameraMaxKeys eye keys
  Vector3* targetPath;          // kCameraMaxKeys target keys
  float scaleX;                 // horizontal screen scale
  float scaleY;                 // vertical screen scale
  float centreX;                // screen column of the viewing axis
  float centreY;                // screen row of the viewing axis
};

// Fills the camera: the name (at most 31 characters are kept), key counts of
// 1, focal length 140, plane offset 0, up (0, 0, 1), scale (1, 1) and centre
// (160, 120), the middle of a 320 x 240 screen. No key is written.
//
// The record must be zero or come from an earlier CameraCreate: a camera that
// is created again keeps and reuses its two key blocks instead of leaking
// them. A block that cannot be allocated is left null.
void CameraCreate(Camera& camera, const char* name);

// Releases the key blocks of a created camera and sets their pointers to null.
void CameraRelease(Camera& camera);

// Chooses key (frame mod count) of each path, builds view from the unit
// direction eye -> target and up, copies the eye key to position and inverts
// view into inverse. frame must be 0 or more; every reachable key written.
void CameraComputeFrame(Camera& camera, std::int32_t frame);

// The near limit of the perspective divisor (float bits 0xBA83126F), and the
// clamp factor that stands for its reciprocal (float bits 0xC479FFFF).
inline constexpr float kCameraNearLimit = -0.001f;
inline constexpr float kCameraClampFactor = -999.99993896484375f;

// Projects a view-space point: screen gets column, row and the view depth
// (point.z unchanged). w = planeOffset - point.z / focalLength; a w at or
// above the near limit is clamped as if it were the limit (result 0), any
// other takes the perspective divide (result 1). Reads only the projection
// fields, so it works from CameraCreate on.
std::int32_t CameraProject(const Camera& camera, Vector3& screen, const Vector3& point);
