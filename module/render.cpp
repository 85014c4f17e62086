// SceneRender: one whole frame. Measures the audio level, rebuilds the
// six-armed ribbon, moves the camera along its orbits, projects every
// particle and adds its light to the host's buffer, then advances the clock.
//
// Arithmetic: every expression is evaluated in double and rounded to float
// exactly where it is stored in a float field or passed as a float, so each
// constant below is written in the precision in which the picture was made.
#include "module/render.h"

#include <cmath>

#include "camera/camera.h"
#include "math/matrix3.h"
#include "math/trig.h"
#include "math/truncate.h"
#include "module/scene.h"
#include "raster/frame_target.h"
#include "raster/glow_sprite.h"

namespace {

constexpr double kLevelScale = 0.0025f;
constexpr double kSmoothing = 0.0625f;  // weight of the new level: 1/16
constexpr double kSwell = 0.025f;       // radius growth per unit of level
constexpr double kOne = 1.0f;
constexpr double kQuarter = 0.25f;
constexpr std::int32_t kCentreIntensity = 300;
constexpr double kPhaseFactor = 3.142;  // deliberately not pi
constexpr double kEyeRadius = 400.0;
constexpr double kTargetRadius = 170.0;
constexpr double kScalePerColumn = 0.003125f;  // a 320-wide buffer has scale 1
constexpr double kScalePerRow = 0.004166667f;  // a 240-high buffer has scale 1
constexpr double kStarOffset = 0.1;
constexpr std::int64_t kGlowSizeFactor = 150;
constexpr std::int32_t kGlowSizeLimit = 300;
constexpr float kClockStep = 3.0f;
constexpr float kSpinStepX = 550.0f;
constexpr float kSpinStepY = 300.0f;
constexpr float kSpinStepZ = 430.0f;

constexpr int kRibbonSteps = 128;
constexpr int kArms = 6;

// The level: an exponential average of |sum of band * sample| over the
// first four values of both channels.
void UpdateLevel(const AudioFrame& audio)
{
  std::int32_t sum = 0;
  for (int ch = 0; ch < 2; ++ch) {
    for (int m = 0; m < 4; ++m) {
      const std::int32_t band = audio.bands[ch][m];
      sum += (band < 0 ? -band : band) * audio.samples[ch][m];
    }
  }
  const double a = std::fabs(static_cast<double>(sum) * kLevelScale);
  scene.level = static_cast<float>(scene.level + (a - scene.level) * kSmoothing);
}

// Step k of the ribbon shows the rotation that step 0 had k frames ago, so
// the arms trail behind the turning centre.
void BuildRibbon(const AudioFrame& audio)
{
  // Arm j of step k is particle k + 128 j.
  static constexpr ParticleKind kArmKind[kArms] = {Red, Red, Green, Green, Blue, Blue};

  const double radiusFactor = scene.level * kSwell + kOne;
  for (int k = 0; k < kRibbonSteps; ++k) {
    const std::int32_t n = 512 - 4 * k;
    const std::int32_t d = n - audio.samples[0][2 * k];

    Matrix3 rotation;
    RotationXYZ(TruncToInt(static_cast<double>(scene.spinX) - static_cast<double>(kSpinStepX) * k),
                TruncToInt(static_cast<double>(scene.spinY) - static_cast<double>(kSpinStepY) * k),
                TruncToInt(static_cast<double>(scene.spinZ) - static_cast<double>(kSpinStepZ) * k), rotation);

    const bool glowStep = k % 64 == 50;
    const float r = static_cast<float>(radiusFactor * (4.0 * k));
    const Vector3 arms[kArms] = {
        {r, 0.0f, 0.0f}, {-r, 0.0f, 0.0f}, {0.0f, 0.0f, r}, {0.0f, 0.0f, -r}, {0.0f, r, 0.0f}, {0.0f, -r, 0.0f},
    };
    for (int j = 0; j < kArms; ++j) {
      Particle& particle = scene.particles[k + kRibbonSteps * j];
      if (glowStep) {
        particle.intensity = TruncToInt(d * kQuarter);
        particle.kind = Glow;
        particle.sprite = GlowSprite;
      } else {
        particle.intensity = d;
        particle.kind = kArmKind[j];
      }
      Vector3 position;
      TransformVector(rotation, arms[j], position);
      particle.x = position.x;
      particle.y = position.y;
      particle.z = position.z;
    }
  }

  Particle& centre = scene.particles[0];
  centre.x = 0.0f;
  centre.y = 0.0f;
  centre.z = 0.0f;
  centre.intensity = kCentreIntensity;
  centre.kind = Glow;
  centre.sprite = GlowSprite;
}

// Eye, target and up each follow their own sine or cosine of the clock, with
// the periods drawn at init, so the view drifts on slow, irregular orbits.
void MoveCamera()
{
  Camera& camera = scene.camera;
  const double t = scene.time;
  double theta[9];
  for (int i = 0; i < 9; ++i) {
    theta[i] = (t * kPhaseFactor) / scene.periods[i];
  }
  camera.eyePath[0] = {static_cast<float>(kEyeRadius * Sine(theta[0])),
                       static_cast<float>(-kEyeRadius * Cosine(theta[1])),
                       static_cast<float>(kEyeRadius * Cosine(theta[2]))};
  camera.targetPath[0] = {static_cast<float>(-kTargetRadius * Cosine(theta[3])),
                          static_cast<float>(kTargetRadius * Cosine(theta[4])),
                          static_cast<float>(kTargetRadius * Sine(theta[5]))};
  camera.planeOffset = 0.0f;
  camera.up = {static_cast<float>(Sine(theta[6])), static_cast<float>(Cosine(theta[7])),
               static_cast<float>(-Cosine(theta[8]))};
  camera.centreX = static_cast<float>(frameTarget.halfWidth);
  camera.centreY = static_cast<float>(frameTarget.halfHeight);
  camera.scaleX = static_cast<float>(frameTarget.width * kScalePerColumn);
  camera.scaleY = static_cast<float>(frameTarget.height * kScalePerRow);
  CameraComputeFrame(camera, 0);
}

void DrawSquare(float sx, float sy, float red, float green, float blue)
{
  const float x1 = static_cast<float>(sx + kOne);
  const float y1 = static_cast<float>(sy + kOne);
  SplatPoint(sx, sy, red, green, blue);
  SplatPoint(x1, sy, red, green, blue);
  SplatPoint(sx, y1, red, green, blue);
  SplatPoint(x1, y1, red, green, blue);
}

// Screen positions of this frame's particles. All are projected before any
// is drawn: the divisions of one projection then overlap those of the next
// instead of waiting behind the pixel writes. Module state, so that the render
// call allocates nothing.
Vector3 projected[kParticleCount];

void DrawParticles()
{
  const Camera& camera = scene.camera;
  for (int i = 0; i < kParticleCount; ++i) {
    const Particle& particle = scene.particles[i];
    Vector3 offset = {particle.x, particle.y, particle.z};
    Subtract(offset, camera.position);
    Vector3 view;
    TransformVector(camera.view, offset, view);
    CameraProject(camera, projected[i], view);
  }
  for (int i = 0; i < kParticleCount; ++i) {
    DrawParticle(scene.particles[i], projected[i], camera.scaleX);
  }
}

}  // namespace

void DrawParticle(const Particle& particle, const Vector3& screen, float scaleX)
{
  // Also drops a depth that is not a number.
  if (!(screen.z > 0.0f)) {
    return;
  }
  float b = static_cast<float>(particle.intensity - kQuarter * screen.z);
  if (b < 0.0f) {
    b = 0.0f;
  }
  const float sx = screen.x;
  const float sy = screen.y;
  switch (particle.kind) {
    case Star:
      SplatPoint(sx, sy, b, b, b);
      SplatPoint(static_cast<float>(sx + kStarOffset), static_cast<float>(sy + kStarOffset), b, b, b);
      break;
    case Red:
      DrawSquare(sx, sy, b, 0.0f, 0.0f);
      break;
    case Green:
      DrawSquare(sx, sy, 0.0f, b, 0.0f);
      break;
    case Blue:
      DrawSquare(sx, sy, 0.0f, 0.0f, b);
      break;
    case Glow: {
      // A glow fades with depth only through its size. Any q above the limit,
      // however large, is the limit: test it before converting, since the
      // integer rule would turn a huge q into 0.
      const double q = static_cast<double>(kGlowSizeFactor * particle.intensity) / screen.z;
      const std::int32_t size = q > kGlowSizeLimit ? kGlowSizeLimit : TruncToInt(q);
      DrawSprite(TruncToInt(sx), TruncToInt(sy), static_cast<float>(size * double{scaleX}), particle.sprite);
      break;
    }
    default:
      break;
  }
}

std::int32_t SceneRender(std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::int32_t pitch,
                         const AudioFrame* audio)
{
  if (pixels == nullptr) {
    return 0;
  }
  if (audio == nullptr) {
    return 0;
  }
  SetTarget(pixels, width, height, pitch);
  UpdateLevel(*audio);
  BuildRibbon(*audio);
  MoveCamera();
  DrawParticles();

  scene.time += kClockStep;
  scene.spinX += kSpinStepX;
  scene.spinY += kSpinStepY;
  scene.spinZ += kSpinStepZ;
  return 1;
}
