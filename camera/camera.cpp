// The camera: creation with its two owned key blocks, the per-frame view,
// and the perspective projection with its near-limit clamp.
#include "camera/camera.h"
#include "math/precision.h"

#include <cstdlib>

#include "camera/trace.h"

namespace {

constexpr std::size_t kKeyBlockBytes = sizeof(Vector3) * kCameraMaxKeys;
static_assert(kKeyBlockBytes == 12360, "a key block is 1,030 keys of 12 bytes");

// A block only when the record holds none yet: a camera created again keeps
// the blocks it has rather than leaking them.
void EnsureKeyBlock(Vector3*& block)
{
  if (block == nullptr) {
    block = static_cast<Vector3*>(std::malloc(kKeyBlockBytes));
  }
}

// Key (frame mod count) of a path. For the frames and counts that the module
// uses (frame 0 or more, counts 1 to kCameraMaxKeys) this is the plain signed
// remainder. Outside them the count is held to that range and a negative
// remainder wrapped, so that no count divides by zero and no index leaves the
// block.
Vector3* KeyAt(Vector3* path, std::int32_t frame, std::int32_t count)
{
  if (count < 1) {
    count = 1;
  } else if (count > kCameraMaxKeys) {
    count = kCameraMaxKeys;
  }
  std::int32_t index = frame % count;
  if (index < 0) {
    index += count;
  }
  return path + index;
}

}  // namespace

void CameraCreate(Camera& camera, const char* name)
{
  Trace("Creating a camera called '%s'\n", name);

  // Bounded copy: a longer name is cut to the 31 characters that fit before
  // the terminator, instead of running past the field.
  std::size_t length = 0;
  while (length < sizeof(camera.name) - 1 && name[length] != '\0') {
    camera.name[length] = name[length];
    ++length;
  }
  camera.name[length] = '\0';

  camera.eyeKeyCount = 1;
  camera.targetKeyCount = 1;
  camera.focalLength = 140.0f;
  camera.planeOffset = 0.0f;
  EnsureKeyBlock(camera.eyePath);
  EnsureKeyBlock(camera.targetPath);
  camera.up = Vector3{0.0f, 0.0f, 1.0f};
  camera.scaleX = 1.0f;
  camera.scaleY = 1.0f;
  camera.centreX = 160.0f;
  camera.centreY = 120.0f;
}

void CameraRelease(Camera& camera)
{
  std::free(camera.eyePath);
  std::free(camera.targetPath);
  camera.eyePath = nullptr;
  camera.targetPath = nullptr;
  camera.eye = nullptr;
  camera.target = nullptr;
}

void CameraComputeFrame(Camera& camera, std::int32_t frame)
{
  Trace("Calculating frame %ld for camera '%s'\n", static_cast<long>(frame), camera.name);

  camera.target = KeyAt(camera.targetPath, frame, camera.targetKeyCount);
  camera.eye = KeyAt(camera.eyePath, frame, camera.eyeKeyCount);
  const Vector3& eye = *camera.eye;
  const Vector3& target = *camera.target;

  Vector3 direction{F(D(target.x) - D(eye.x)), F(D(target.y) - D(eye.y)), F(D(target.z) - D(eye.z))};
  Normalize(direction);
  LookAtMatrix(direction, camera.up, camera.view);
  camera.position = eye;
  InvertMatrix(camera.view, camera.inverse);

  Trace("[%.2f, %.2f, %.2f] + ", D(eye.x), D(eye.y), D(eye.z));
  Trace("[%.2f, %.2f, %.2f] * t = ", D(direction.x), D(direction.y), D(direction.z));
  Trace("[%.2f, %.2f, %.2f]\n", D(target.x), D(target.y), D(target.z));
}

std::int32_t CameraProject(const Camera& camera, Vector3& screen, const Vector3& point)
{
  const double w = D(camera.planeOffset) - D(point.z) / D(camera.focalLength);
  if (w >= D(kCameraNearLimit)) {
    // At or behind the near plane: placed as if w were the near limit.
    screen.x = F(D(camera.centreX) - D(camera.scaleX) * D(point.x) * D(kCameraClampFactor));
    screen.y = F(D(camera.scaleY) * D(point.y) * D(kCameraClampFactor) + D(camera.centreY));
    screen.z = point.z;
    return 0;
  }
  screen.x = F(D(camera.centreX) - D(camera.scaleX) * D(point.x) / w);
  screen.y = F(D(camera.scaleY) * D(point.y) / w + D(camera.centreY));
  screen.z = point.z;
  return 1;
}
