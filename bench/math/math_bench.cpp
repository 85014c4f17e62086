// Cost of the 3D math and the camera: our deterministic sine and cosine
// against the C library's, and one frame's worth of the renderer's calls
// (128 RotationXYZ, 2,768 TransformVector, 2,000 Subtract and CameraProject,
// one CameraComputeFrame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "camera/camera.h"
#include "math/angle16.h"
#include "math/matrix3.h"
#include "math/trig.h"

namespace {

std::vector<double> Arguments(double range)
{
  std::mt19937_64 random(1);
  std::uniform_real_distribution<double> pick(-range, range);
  std::vector<double> xs(4096);
  for (double& x : xs) {
    x = pick(random);
  }
  return xs;
}

template <double (*Function)(double)>
void Trig(benchmark::State& state)
{
  const std::vector<double> xs = Arguments(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    double sum = 0.0;
    for (const double x : xs) {
      sum += Function(x);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(xs.size()));
}

double LibrarySin(double x)
{
  return std::sin(x);
}

double LibraryCos(double x)
{
  return std::cos(x);
}

BENCHMARK(Trig<Sine>)->Arg(7)->Arg(1000000);
BENCHMARK(Trig<LibrarySin>)->Arg(7)->Arg(1000000);
BENCHMARK(Trig<Cosine>)->Arg(7)->Arg(1000000);
BENCHMARK(Trig<LibraryCos>)->Arg(7)->Arg(1000000);

void RotationXYZCall(benchmark::State& state)
{
  Matrix3 m{};
  Angle16 a = 0;
  for (auto _ : state) {
    RotationXYZ(a, 2 * a, 3 * a, m);
    benchmark::DoNotOptimize(m);
    a += 97;
  }
}
BENCHMARK(RotationXYZCall);

void CameraFrameCalls(benchmark::State& state)
{
  Camera camera;
  std::memset(&camera, 0, sizeof camera);
  CameraCreate(camera, "trevo");

  std::mt19937 random(2);
  std::uniform_real_distribution<float> coordinate(-400, 400);
  std::vector<Vector3> particles(2000);
  for (Vector3& p : particles) {
    p = Vector3{coordinate(random), coordinate(random), coordinate(random)};
  }
  const Vector3 arms[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0, 1, 0}, {0, -1, 0}};

  std::int32_t frame = 0;
  for (auto _ : state) {
    for (std::int32_t step = 0; step < 128; ++step) {
      Matrix3 rotation{};
      RotationXYZ(step * 300 + frame, step * 430, step * 550, rotation);
      for (int arm = 0; arm < 6; ++arm) {
        TransformVector(rotation, arms[arm], particles[static_cast<std::size_t>(step * 6 + arm)]);
      }
    }
    const double t = static_cast<double>(frame) * 3.142;
    camera.eyePath[0] =
        Vector3{static_cast<float>(400.0 * Sine(t / 700.0)), static_cast<float>(-400.0 * Cosine(t / 800.0)),
                static_cast<float>(400.0 * Cosine(t / 900.0))};
    camera.targetPath[0] =
        Vector3{static_cast<float>(-170.0 * Cosine(t / 650.0)), static_cast<float>(170.0 * Cosine(t / 750.0)),
                static_cast<float>(170.0 * Sine(t / 850.0))};
    camera.up = Vector3{static_cast<float>(Sine(t / 600.0)), static_cast<float>(Cosine(t / 1000.0)),
                        static_cast<float>(-Cosine(t / 1100.0))};
    CameraComputeFrame(camera, 0);
    std::int32_t visible = 0;
    for (const Vector3& p : particles) {
      Vector3 offset = p;
      Subtract(offset, camera.position);
      Vector3 view{};
      TransformVector(camera.view, offset, view);
      Vector3 screen{};
      CameraProject(camera, screen, view);
      visible += screen.z > 0.0f ? 1 : 0;
    }
    benchmark::DoNotOptimize(visible);
    ++frame;
  }
  state.SetItemsProcessed(state.iterations());  // frames
  CameraRelease(camera);
}
BENCHMARK(CameraFrameCalls);

}  // namespace
