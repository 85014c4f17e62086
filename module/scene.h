// The scene: everything the module remembers between host calls, and the
// init entry that sets it up.
#pragma once

#include <cstdint>

#include "camera/camera.h"

// What a particle is drawn as.
enum ParticleKind : std::int32_t {
  Star = 1,   // a white point, drawn twice, the second 0.1 pixel down-right
  Red = 2,    // four points of pure red on a 2 x 2 square
  Green = 3,  // the same in green
  Blue = 4,   // the same in blue
  Glow = 5,   // the particle's sprite, sized by depth
};

struct Particle {
  float x;
  float y;
  float z;
  std::int32_t intensity;       // brightness at depth 0; falls by 1 per 4 units of depth
  std::int32_t kind;            // a ParticleKind; any other value is not drawn
  const std::uint32_t* sprite;  // read only for Glow
};

inline constexpr int kParticleCount = 2000;
inline constexpr int kRibbonParticles = 768;  // 0 to 767, rebuilt every frame
inline constexpr int kPeriodCount = 16;

// Fields in this order. spinX/Y/Z are Angle16 units held as floats; they and
// time only grow.
struct Scene {
  Camera camera;
  float spinY;
  float spinZ;
  float spinX;
  float time;
  Particle particles[kParticleCount];
  std::int32_t periods[kPeriodCount];  // 800 to 1,799; the renderer reads nine
  float level;                         // smoothed audio level, 0 or more
};

// The module's one scene, zero at load.
extern Scene scene;

// The init entry: 16 periods and 2,000 star particles from RandomNext, the
// camera "trevo", time and level 0. The spin accumulators carry on.
void SceneInit();
