// The camera: creation and its owned key blocks, key selection, the view of
// a frame, and the projection with its near-limit clamp.
#include "camera/camera.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "camera/trace.h"

namespace {

// A camera in zeroed storage, as the module's static one is, released at the
// end so that the sanitizer build sees no leak.
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override
  {
    std::memset(&camera, 0, sizeof camera);
    CameraCreate(camera, "trevo");
  }
  void TearDown() override { CameraRelease(camera); }

  // Eye and target keys, world point through Subtract, TransformVector and
  // CameraProject, as the renderer takes it.
  std::int32_t ProjectWorld(const Vector3& world, Vector3& screen) const
  {
    Vector3 offset = world;
    Subtract(offset, camera.position);
    Vector3 view{};
    TransformVector(camera.view, offset, view);
    return CameraProject(camera, screen, view);
  }

  Camera camera;
};

void ExpectScreen(const Vector3& s, float x, float y, float z)
{
  EXPECT_EQ(s.x, x);
  EXPECT_EQ(s.y, y);
  EXPECT_EQ(s.z, z);
}

void ExpectRows(const Matrix3& m, const float (&rows)[3][3])
{
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(m.m[i][j], rows[i][j]) << "element " << i << "," << j;
    }
  }
}

TEST(CameraConstants, NearLimitAndClampFactorBits)
{
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kCameraNearLimit), 0xBA83126FU);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kCameraClampFactor), 0xC479FFFFU);
  EXPECT_EQ(static_cast<double>(kCameraNearLimit), -0.001000000047497451305389404296875);
  EXPECT_EQ(kCameraMaxKeys, 1030);
}

TEST_F(CameraTest, CreateSetsTheDocumentedValues)
{
  EXPECT_STREQ(camera.name, "trevo");
  EXPECT_EQ(camera.eyeKeyCount, 1);
  EXPECT_EQ(camera.targetKeyCount, 1);
  EXPECT_EQ(camera.focalLength, 140.0f);
  EXPECT_EQ(camera.planeOffset, 0.0f);
  EXPECT_TRUE(camera.up.x == 0 && camera.up.y == 0 && camera.up.z == 1);
  EXPECT_EQ(camera.scaleX, 1.0f);
  EXPECT_EQ(camera.scaleY, 1.0f);
  EXPECT_EQ(camera.centreX, 160.0f);
  EXPECT_EQ(camera.centreY, 120.0f);
  ASSERT_NE(camera.eyePath, nullptr);
  ASSERT_NE(camera.targetPath, nullptr);
  EXPECT_NE(camera.eyePath, camera.targetPath);
  // The fields the first frame fills are left as they were (zero here).
  EXPECT_EQ(camera.eye, nullptr);
  EXPECT_EQ(camera.target, nullptr);
}

// Both whole blocks are usable (the sanitizer build checks the bounds).
TEST_F(CameraTest, KeyBlocksHoldEveryKey)
{
  for (int i = 0; i < kCameraMaxKeys; ++i) {
    camera.eyePath[i] = Vector3{static_cast<float>(i), 0, 0};
    camera.targetPath[i] = Vector3{0, static_cast<float>(i), 0};
  }
  EXPECT_EQ(camera.eyePath[kCameraMaxKeys - 1].x, 1029.0f);
  EXPECT_EQ(camera.targetPath[kCameraMaxKeys - 1].y, 1029.0f);
}

// Creating the camera again, as every init does, keeps its blocks: a fresh
// pair each time would leak the old one (LeakSanitizer would report it).
TEST_F(CameraTest, CreatingAgainReusesTheKeyBlocks)
{
  Vector3* const eyePath = camera.eyePath;
  Vector3* const targetPath = camera.targetPath;
  camera.focalLength = 3;
  camera.eyeKeyCount = 7;
  camera.up = Vector3{1, 2, 3};
  for (int i = 0; i < 3; ++i) {
    CameraCreate(camera, "again");
  }
  EXPECT_EQ(camera.eyePath, eyePath);
  EXPECT_EQ(camera.targetPath, targetPath);
  EXPECT_STREQ(camera.name, "again");
  EXPECT_EQ(camera.focalLength, 140.0f);
  EXPECT_EQ(camera.eyeKeyCount, 1);
  EXPECT_TRUE(camera.up.x == 0 && camera.up.y == 0 && camera.up.z == 1);
}

TEST_F(CameraTest, ReleaseFreesAndClearsTheBlocks)
{
  CameraRelease(camera);
  EXPECT_EQ(camera.eyePath, nullptr);
  EXPECT_EQ(camera.targetPath, nullptr);
  CameraRelease(camera);  // twice is harmless
  CameraCreate(camera, "trevo");
  EXPECT_NE(camera.eyePath, nullptr);
}

// The name field comes first in the record, so an unbounded copy of a long
// name would run into the eye pointer behind it, which is still zero here.
TEST_F(CameraTest, LongNamesAreCutTo31Characters)
{
  struct Case {
    std::size_t length;
    std::size_t kept;
  };
  const Case cases[] = {{0, 0}, {31, 31}, {32, 31}, {33, 31}, {200, 31}};
  for (const Case& c : cases) {
    const std::string name(c.length, 'n');
    CameraCreate(camera, name.c_str());
    EXPECT_EQ(std::strlen(camera.name), c.kept) << c.length;
    EXPECT_EQ(std::string(camera.name), name.substr(0, c.kept));
    EXPECT_EQ(camera.eye, nullptr) << c.length;
  }
}

TEST_F(CameraTest, FrameSelectsKeyModuloEachCount)
{
  for (int i = 0; i < kCameraMaxKeys; ++i) {
    camera.eyePath[i] = Vector3{static_cast<float>(i), 0, 100};
    camera.targetPath[i] = Vector3{static_cast<float>(i), 50, 0};
  }
  struct Case {
    std::int32_t frame;
    std::int32_t eyeCount;
    std::int32_t targetCount;
    int eyeKey;
    int targetKey;
  };
  const Case cases[] = {
      {0, 1, 1, 0, 0},
      {7, 3, 5, 1, 2},
      {7, 1, 1, 0, 0},
      {5, 8, 6, 5, 5},
      {1029, kCameraMaxKeys, 4, 1029, 1},
      {2060, kCameraMaxKeys, kCameraMaxKeys, 0, 0},
  };
  for (const Case& c : cases) {
    camera.eyeKeyCount = c.eyeCount;
    camera.targetKeyCount = c.targetCount;
    CameraComputeFrame(camera, c.frame);
    EXPECT_EQ(camera.eye, camera.eyePath + c.eyeKey) << c.frame;
    EXPECT_EQ(camera.target, camera.targetPath + c.targetKey) << c.frame;
    EXPECT_EQ(camera.position.x, static_cast<float>(c.eyeKey));
    EXPECT_EQ(camera.eyeKeyCount, c.eyeCount);  // the camera never changes a count
  }
}

// Outside the documented range (frame 0 or more, counts 1 to 1,030) the key
// stays inside its block instead of dividing by zero or indexing before it.
TEST_F(CameraTest, OutOfRangeFramesAndCountsStayInsideTheBlocks)
{
  for (int i = 0; i < kCameraMaxKeys; ++i) {
    camera.eyePath[i] = Vector3{static_cast<float>(i), 0, 100};
    camera.targetPath[i] = Vector3{static_cast<float>(i), 50, 0};
  }
  struct Case {
    std::int32_t frame;
    std::int32_t eyeCount;
    std::int32_t targetCount;
    int eyeKey;
    int targetKey;
  };
  const Case cases[] = {
      {-1, 3, 5, 2, 4},
      {INT32_MIN, 1030, 7, 432, 5},
      {9, 0, -4, 0, 0},
      {2000, 5000, 1030, 970, 970},
  };
  for (const Case& c : cases) {
    camera.eyeKeyCount = c.eyeCount;
    camera.targetKeyCount = c.targetCount;
    CameraComputeFrame(camera, c.frame);
    EXPECT_EQ(camera.eye, camera.eyePath + c.eyeKey) << c.frame;
    EXPECT_EQ(camera.target, camera.targetPath + c.targetKey) << c.frame;
  }
}

TEST_F(CameraTest, LookingAlongYFromTheOrigin)
{
  camera.eyePath[0] = Vector3{0, 0, 0};
  camera.targetPath[0] = Vector3{0, 5, 0};
  CameraComputeFrame(camera, 0);
  ExpectRows(camera.view, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  ExpectRows(camera.inverse, {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}});
  EXPECT_TRUE(camera.position.x == 0 && camera.position.y == 0 && camera.position.z == 0);
  EXPECT_TRUE(camera.up.x == 0 && camera.up.y == 0 && camera.up.z == 1);

  struct Case {
    Vector3 world;
    Vector3 screen;
  };
  const Case cases[] = {
      {{0, 10, 0}, {160, 120, 10}},
      {{1, 10, 0}, {174, 120, 10}},
      {{0, 10, 1}, {160, 106, 10}},
  };
  for (const Case& c : cases) {
    Vector3 screen{};
    EXPECT_EQ(ProjectWorld(c.world, screen), 1);
    ExpectScreen(screen, c.screen.x, c.screen.y, c.screen.z);
  }
}

// The view follows the keys: an eye away from the origin is subtracted
// before the view turns the offset, and the inverse undoes the view.
TEST_F(CameraTest, ViewOfAnOffsetEye)
{
  camera.eyePath[0] = Vector3{400, -300, 50};
  camera.targetPath[0] = Vector3{-170, 120, 80};
  camera.up = Vector3{0.3f, -0.2f, 0.9f};
  CameraComputeFrame(camera, 0);
  EXPECT_TRUE(camera.position.x == 400 && camera.position.y == -300 && camera.position.z == 50);

  Vector3 screen{};
  EXPECT_EQ(ProjectWorld(camera.targetPath[0], screen), 1);
  EXPECT_NEAR(screen.x, 160.0f, 1e-3f);
  EXPECT_NEAR(screen.y, 120.0f, 1e-3f);
  EXPECT_NEAR(screen.z, std::sqrt(570.0f * 570.0f + 420.0f * 420.0f + 30.0f * 30.0f), 1e-2f);

  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      EXPECT_NEAR(camera.inverse.m[i][j], camera.view.m[j][i], 1e-6f);
    }
  }
}

TEST_F(CameraTest, ProjectDividesOrClamps)
{
  struct Case {
    Vector3 point;
    std::int32_t result;
    Vector3 screen;
  };
  const Case cases[] = {
      {{10, 20, 140}, 1, {170, 100, 140}},
      {{0, 0, -5}, 0, {160, 120, -5}},
      // 160 + 999.99993896484375 lies halfway between two floats and rounds
      // to the even one, 1160.
      {{1, 0, 0}, 0, {1160, 120, 0}},
      {{0, 1, 0}, 0, {160, -879.99993896484375f, 0}},
  };
  for (const Case& c : cases) {
    Vector3 screen{};
    EXPECT_EQ(CameraProject(camera, screen, c.point), c.result);
    ExpectScreen(screen, c.screen.x, c.screen.y, c.screen.z);
  }
}

TEST_F(CameraTest, ProjectClampsAtExactlyTheNearLimit)
{
  camera.focalLength = 1;
  Vector3 screen{};
  // w = -0.001f exactly: clamped, the comparison includes equality.
  EXPECT_EQ(CameraProject(camera, screen, Vector3{1, 1, 0.001f}), 0);
  EXPECT_EQ(screen.z, 0.001f);
  // The next float deeper takes the divide, and lands where the clamp would.
  Vector3 divided{};
  EXPECT_EQ(CameraProject(camera, divided, Vector3{1, 1, std::nextafter(0.001f, 1.0f)}), 1);
  EXPECT_NEAR(divided.x, screen.x, 1e-3f);
  EXPECT_NEAR(divided.y, screen.y, 1e-3f);
}

// The plane offset and the scales take part as documented.
TEST_F(CameraTest, ProjectUsesOffsetScaleAndCentre)
{
  camera.planeOffset = -1;
  camera.scaleX = 2;
  camera.scaleY = 3;
  camera.centreX = 320;
  camera.centreY = 240;
  Vector3 screen{};
  // w = -1 - 140 / 140 = -2.
  EXPECT_EQ(CameraProject(camera, screen, Vector3{10, 20, 140}), 1);
  ExpectScreen(screen, 330, 210, 140);
  // A point behind the eye still divides when the offset keeps w negative.
  EXPECT_EQ(CameraProject(camera, screen, Vector3{10, 20, -70}), 1);
  ExpectScreen(screen, 360, 120, -70);
}

TEST_F(CameraTest, ProjectOfNaNDoesNotTrap)
{
  Vector3 screen{};
  CameraProject(camera, screen, Vector3{NAN, 0, NAN});
  EXPECT_TRUE(std::isnan(screen.x));
}

TEST(Trace, AcceptsAndDiscardsAnyArguments)
{
  // Nothing to observe; the format is never read, so a null one is safe.
  Trace("Creating a camera called '%s'\n", "trevo");
  Trace("[%.2f, %.2f, %.2f] + ", 1.0, 2.0, 3.0);
  Trace(nullptr);
}

}  // namespace
