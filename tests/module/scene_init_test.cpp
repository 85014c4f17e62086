// The random sequence and the init entry: periods, star field, camera, and
// what a second init keeps and redraws.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "module/random.h"
#include "scene_fixture.h"

namespace trevo::test {
namespace {

TEST(RandomNext, FirstResultsOnAFreshThread)
{
  std::array<std::int32_t, 5> first{};
  OnFreshThread([&] {
    for (auto& value : first) value = RandomNext();
  });
  EXPECT_EQ(first, (std::array<std::int32_t, 5>{41, 18467, 6334, 26500, 19169}));
}

TEST(RandomNext, EachThreadHasItsOwnSequence)
{
  std::int32_t a = 0;
  std::int32_t b = 0;
  OnFreshThread([&] {
    RandomNext();
    RandomNext();
    OnFreshThread([&] { b = RandomNext(); });  // not moved by the outer draws
    a = RandomNext();
  });
  EXPECT_EQ(b, 41);
  EXPECT_EQ(a, 6334);
}

struct Placed {
  int index;
  float x, y, z;
  std::int32_t intensity;
};

TEST(SceneInit, FirstInitOnAFreshThread)
{
  FreshInit();
  const std::array<std::int32_t, 16> periods = {841,  1267, 1134, 1300, 969,  1524, 1278, 1158,
                                                1762, 1264, 1505, 945,  1081, 1627, 1761, 1291};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(scene.periods[i], periods[static_cast<std::size_t>(i)]) << i;

  for (const Placed& star :
       {Placed{0, 495, 442, 327, 111}, Placed{768, -100, 58, -24, 154}, Placed{1999, 412, 422, 337, 109}}) {
    const Particle& p = scene.particles[star.index];
    EXPECT_EQ(p.x, star.x) << star.index;
    EXPECT_EQ(p.y, star.y) << star.index;
    EXPECT_EQ(p.z, star.z) << star.index;
    EXPECT_EQ(p.intensity, star.intensity) << star.index;
  }
  for (const Particle& p : scene.particles) {
    EXPECT_EQ(p.kind, Star);
    EXPECT_GE(p.intensity, 100);
    EXPECT_LE(p.intensity, 254);
    EXPECT_GE(p.x, -500.0f);
    EXPECT_LE(p.x, 499.0f);
    EXPECT_EQ(p.sprite, nullptr);  // init never writes it
  }
  EXPECT_STREQ(scene.camera.name, "trevo");
  EXPECT_EQ(scene.camera.focalLength, 140.0f);
  EXPECT_EQ(scene.time, 0.0f);
  EXPECT_EQ(scene.level, 0.0f);
  ResetScene();
}

TEST(SceneInit, SecondInitContinuesTheSequenceAndKeepsTheSpin)
{
  ResetScene();
  std::array<std::int32_t, 5> second{};
  Camera firstCamera{};
  OnFreshThread([&] {
    SceneInit();
    firstCamera = scene.camera;
    const AudioFrame audio = MusicLike(0);
    Frame frame(320, 240, 320);
    for (int i = 0; i < 10; ++i) ASSERT_EQ(frame.Render(audio), 1);
    SceneInit();
    for (int i = 0; i < 5; ++i) second[static_cast<std::size_t>(i)] = scene.periods[i];
  });
  EXPECT_EQ(second, (std::array<std::int32_t, 5>{891, 1608, 1518, 1651, 1077}));
  EXPECT_EQ(scene.spinX, 5500.0f);
  EXPECT_EQ(scene.spinY, 3000.0f);
  EXPECT_EQ(scene.spinZ, 4300.0f);
  EXPECT_EQ(scene.time, 0.0f);
  EXPECT_EQ(scene.level, 0.0f);
  // The camera created again reuses its key blocks rather than leaking them.
  EXPECT_EQ(scene.camera.eyePath, firstCamera.eyePath);
  EXPECT_EQ(scene.camera.targetPath, firstCamera.targetPath);
  // Init does not write sprites: the glow particles of the last frame keep theirs.
  EXPECT_NE(scene.particles[50].sprite, nullptr);
  EXPECT_EQ(scene.particles[50].kind, Star);
  ResetScene();
}

}  // namespace
}  // namespace trevo::test
