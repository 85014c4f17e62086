// The scene record and the init entry that fills it.
#include "module/scene.h"

#include "module/random.h"

Scene scene;

namespace {

// A whole-number coordinate from -500 to 499, so the star field fills a cube
// of side 1,000 around the origin.
float RandomCoordinate()
{
  return static_cast<float>(RandomNext() % 1000 - 500);
}

}  // namespace

void SceneInit()
{
  for (std::int32_t& period : scene.periods) {
    period = RandomNext() % 1000 + 800;
  }
  // Four draws per particle, in this order: the star field depends on it.
  for (Particle& particle : scene.particles) {
    particle.x = RandomCoordinate();
    particle.y = RandomCoordinate();
    particle.z = RandomCoordinate();
    particle.intensity = RandomNext() % 155 + 100;
    particle.kind = Star;
  }
  CameraCreate(scene.camera, "trevo");
  scene.time = 0.0f;
  scene.level = 0.0f;
}
