// Why a replay at a tiny size is exact: what the module keeps from one render
// call to the next does not depend on the frame size it was given, so a host
// may run the frames before a start time into a 2 x 2 buffer and then draw on
// at full size. Shown on the scene itself and on whole frames of the loaded
// module, with the demo's music as the audio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera.h"
#include "host/audio/audio_record.h"
#include "host/audio/audio_source.h"
#include "host/audio/demo_track.h"
#include "host/common/frame_timing.h"
#include "host/visual/loaded_visualiser.h"
#include "module/render.h"
#include "module/scene.h"
#include "raster/frame_target.h"

namespace {

struct Size {
  int width;
  int height;
};

// Sizes with every halfWidth/halfHeight parity, one pixel, and the usual.
constexpr Size kReplaySizes[] = {{1, 1}, {2, 2}, {3, 2}, {17, 9}, {320, 240}, {1920, 1080}};

// The demo's records at 30 fps, with a gain that makes the ribbon swell well
// above its rest size (the track gain gives the demo about this much).
const std::vector<AudioFrame>& demoRecords()
{
  static const std::vector<AudioFrame> records = [] {
    const trevo::AudioTrack track = trevo::makeDemoTrack();
    const trevo::FrameRate rate{30, 1};
    trevo::AudioRecordBuilder builder;
    std::vector<AudioFrame> out;
    const std::int64_t frames = trevo::frameCount(track.sampleCount(), rate);
    for (std::int64_t n = 0; n < frames; ++n) {
      const std::int64_t from = trevo::frameStartSample(n, rate);
      const std::int64_t count = std::min<std::int64_t>(trevo::kRecordSamples, track.sampleCount() - from);
      const std::span<const float> left(track.left.data() + from, static_cast<std::size_t>(count));
      const std::span<const float> right(track.right.data() + from, static_cast<std::size_t>(count));
      builder.build(left, right, 3.5f, out.emplace_back());
    }
    return out;
  }();
  return records;
}

// The scene as at load, then init on a thread that has drawn no random
// numbers, as every host runs it.
void freshScene()
{
  CameraRelease(scene.camera);
  scene = Scene{};
  frameTarget = FrameTarget{};
  std::thread([] { SceneInit(); }).join();
}

// What the next render call reads of the scene. The camera's screen mapping
// (scaleX, scaleY, centreX, centreY) is left out on purpose: it is the one
// part a size writes, and each call writes it again from its own size before
// it projects anything. The key blocks are compared by their contents, not
// their addresses.
std::string carriedState()
{
  std::string bytes;
  const auto add = [&](const auto& value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); };
  const Camera& c = scene.camera;
  add(c.name);
  add(*c.eye);
  add(*c.target);
  add(c.up);
  add(c.view);
  add(c.position);
  add(c.inverse);
  add(c.planeOffset);
  add(c.focalLength);
  add(c.eyeKeyCount);
  add(c.targetKeyCount);
  add(c.eyePath[0]);
  add(c.targetPath[0]);
  add(scene.spinX);
  add(scene.spinY);
  add(scene.spinZ);
  add(scene.time);
  for (const Particle& p : scene.particles) {
    add(p.x);
    add(p.y);
    add(p.z);
    add(p.intensity);
    add(p.kind);
    // The sprite is read for glows only, and was set for them alone.
    if (p.kind == Glow) add(p.sprite);
  }
  add(scene.periods);
  add(scene.level);
  return bytes;
}

// The carried state after each of the checkpoints, rendering every frame at
// one size.
std::vector<std::string> statesAt(Size size, const std::vector<int>& checkpoints)
{
  freshScene();
  const auto& records = demoRecords();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height));
  std::vector<std::string> states;
  int done = 0;
  for (int checkpoint : checkpoints) {
    for (; done < checkpoint; ++done) {
      const AudioFrame& record = records[static_cast<std::size_t>(done)];
      EXPECT_EQ(SceneRender(pixels.data(), size.width, size.height, size.width, &record), 1);
    }
    states.push_back(carriedState());
  }
  return states;
}

TEST(ReplayState, WhatACallLeavesForTheNextDoesNotDependOnTheFrameSize)
{
  // A frame, a second, the frame 450 and the demo's last frames.
  const std::vector<int> checkpoints = {1, 2, 30, 450, static_cast<int>(demoRecords().size())};
  const auto reference = statesAt({1280, 720}, checkpoints);
  for (const Size size : kReplaySizes) {
    const auto states = statesAt(size, checkpoints);
    for (std::size_t i = 0; i < checkpoints.size(); ++i) {
      EXPECT_EQ(states[i], reference[i]) << size.width << "x" << size.height << " after " << checkpoints[i] << " calls";
    }
  }
  CameraRelease(scene.camera);
}

// The leaving-out above is no blind spot: the mapping does differ by size,
// and with it left in the states would not agree.
TEST(ReplayState, TheScreenMappingIsTheOnePartASizeWrites)
{
  const auto records = demoRecords();
  std::vector<std::uint32_t> small(4), large(640 * 480);
  freshScene();
  SceneRender(small.data(), 2, 2, 2, &records[0]);
  const Camera smallCamera = scene.camera;
  freshScene();
  SceneRender(large.data(), 640, 480, 640, &records[0]);
  EXPECT_NE(smallCamera.scaleX, scene.camera.scaleX);
  EXPECT_NE(smallCamera.centreY, scene.camera.centreY);
  CameraRelease(scene.camera);
}

// The loaded module itself, as a host drives it: frames before the start
// drawn into a tiny buffer, the next frames at full size, against a run that
// drew every frame at full size.
struct Replay {
  Size small;
  int start;
  Size full;
};

constexpr Replay kReplays[] = {
    {{2, 2}, 1, {640, 360}},   {{1, 1}, 37, {640, 360}},   {{2, 2}, 450, {1280, 720}},
    {{3, 2}, 450, {640, 360}}, {{2, 2}, 599, {1280, 720}},
};

const trevo::ModuleFile kPrivateModule{TREVO_REAL_MODULE, trevo::ModuleInstance::Private};

TEST(ReplayState, FramesAfterATinyReplayEqualTheWholeRunsFrames)
{
  const auto& records = demoRecords();
  constexpr int kCompared = 3;
  for (const Replay& r : kReplays) {
    ASSERT_LE(r.start + kCompared, static_cast<int>(records.size()));
    const std::size_t area = static_cast<std::size_t>(r.full.width) * static_cast<std::size_t>(r.full.height);
    std::vector<std::vector<std::uint32_t>> whole;
    {
      trevo::LoadedVisualiser v(kPrivateModule, {});
      std::vector<std::uint32_t> pixels(area);
      for (int n = 0; n < r.start + kCompared; ++n) {
        v.replay(pixels.data(), r.full.width, r.full.height, r.full.width, records[static_cast<std::size_t>(n)]);
        if (n >= r.start) whole.push_back(pixels);
      }
    }
    trevo::LoadedVisualiser v(kPrivateModule, {});
    std::vector<std::uint32_t> tiny(static_cast<std::size_t>(r.small.width) * static_cast<std::size_t>(r.small.height));
    for (int n = 0; n < r.start; ++n)
      v.replay(tiny.data(), r.small.width, r.small.height, r.small.width, records[static_cast<std::size_t>(n)]);
    std::vector<std::uint32_t> pixels(area);
    for (int i = 0; i < kCompared; ++i) {
      v.replay(pixels.data(), r.full.width, r.full.height, r.full.width,
               records[static_cast<std::size_t>(r.start + i)]);
      EXPECT_EQ(pixels, whole[static_cast<std::size_t>(i)])
          << "frame " << r.start + i << " at " << r.full.width << "x" << r.full.height << " after a replay at "
          << r.small.width << "x" << r.small.height;
    }
  }
}

// A replay that skipped frames, or fed them other audio, would not do: the
// frame after it differs from the whole run's (so the test above can fail).
TEST(ReplayState, AReplayOneFrameShortDrawsAnotherFrame)
{
  const auto& records = demoRecords();
  std::vector<std::uint32_t> whole(640 * 360), part(640 * 360), tiny(4);
  trevo::LoadedVisualiser a(kPrivateModule, {});
  for (int n = 0; n <= 100; ++n) a.replay(whole.data(), 640, 360, 640, records[static_cast<std::size_t>(n)]);
  trevo::LoadedVisualiser b(kPrivateModule, {});
  for (int n = 0; n < 99; ++n) b.replay(tiny.data(), 2, 2, 2, records[static_cast<std::size_t>(n)]);
  b.replay(part.data(), 640, 360, 640, records[100]);
  EXPECT_NE(part, whole);
}

}  // namespace
