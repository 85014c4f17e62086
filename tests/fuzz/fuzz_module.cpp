// Fuzz target: the module's render entry, called as a host calls it, on
// frames whose width, height, pitch, contents and audio come from the input.
// Each frame is exactly as large as its arguments claim and fenced
// (guarded_frame.h); after every call nothing outside the rows may have
// changed, and inside them only by saturating adds. Refused calls (a null
// buffer or audio) must answer 0 and leave the frame and the scene alone.
//
// The module's code is linked in, not loaded: the same sources trevo.svp is
// made of, instrumented with the rest, and its scene open to the checks. It
// keeps its state between calls as it does in a player, so init runs once
// per process and every input carries on the animation.
//
// Input, little-endian, a sequence of records until the input ends:
//   control  u8: bit 0 a shape follows, bit 1 a fill seed, bit 2 an audio
//                patch; bit 3 a call with null pixels first, bit 4 one with
//                null audio; bits 5-7 the number of renders less one
//   shape    i32 width, i32 height, i32 pitch (kept for later records; a shape
//                the frame's limits refuse keeps the previous one)
//   seed     u32, the frame's contents before each render
//   patch    u16 offset into the 1,540-byte AudioFrame, u16 length, the bytes
// The first record starts from 320 x 240, pitch 320, seed 0 and silence.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_input.h"
#include "guarded_frame.h"
#include "module/module_abi.h"
#include "module/scene.h"

extern "C" const ModuleDescriptor* QueryModule();

namespace {

using trevo::fuzz::FrameShape;
using trevo::fuzz::GuardedFrame;
using trevo::fuzz::InputReader;

// Per input, so that every input stays quick; the scene carries on from one
// input to the next, so long runs still see long animations.
constexpr int kMaxRenders = 16;

enum Control : std::uint8_t {
  kShape = 1,
  kSeed = 2,
  kAudioPatch = 4,
  kNullPixels = 8,
  kNullAudio = 16,
};

[[noreturn]] void Fail(const std::string& what)
{
  trevo::fuzz::Fail("fuzz_module", what);
}

const ModuleDescriptor& Module()
{
  static const ModuleDescriptor& module = []() -> const ModuleDescriptor& {
    const ModuleDescriptor& descriptor = *QueryModule();
    descriptor.init();
    return descriptor;
  }();
  return module;
}

// The scene as it was before a refused call, byte for byte.
Scene sceneBefore;

void KeepScene()
{
  std::memcpy(&sceneBefore, &scene, sizeof(Scene));
}

void ExpectRefused(std::int32_t answer, const char* what)
{
  if (answer != 0) Fail(std::string("a render call with ") + what + " answered " + std::to_string(answer));
  if (std::memcmp(&sceneBefore, &scene, sizeof(Scene)) != 0) {
    Fail(std::string("a render call with ") + what + " changed the scene");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
  const ModuleDescriptor& module = Module();
  InputReader input(data, size);
  std::unique_ptr<GuardedFrame> frame = GuardedFrame::Create({320, 240, 320});
  std::uint32_t seed = 0;
  AudioFrame audio = {};
  int renders = 0;

  while (!input.empty() && renders < kMaxRenders) {
    std::uint8_t control = 0;
    input.Read(control);
    if (control & kShape) {
      FrameShape shape;
      if (!input.Read(shape.width) || !input.Read(shape.height) || !input.Read(shape.pitch)) break;
      if (auto next = GuardedFrame::Create(shape)) frame = std::move(next);
    }
    if ((control & kSeed) && !input.Read(seed)) break;
    if (control & kAudioPatch) {
      std::uint16_t offset = 0;
      std::uint16_t length = 0;
      if (!input.Read(offset) || !input.Read(length)) break;
      offset = static_cast<std::uint16_t>(offset % sizeof(AudioFrame));
      input.ReadBytes(reinterpret_cast<std::uint8_t*>(&audio) + offset,
                      std::min<std::size_t>(length, sizeof(AudioFrame) - offset));
    }

    const FrameShape& shape = frame->shape();
    if (control & kNullPixels) {
      KeepScene();
      ExpectRefused(module.render(nullptr, shape.width, shape.height, shape.pitch, &audio), "null pixels");
    }
    if (control & kNullAudio) {
      KeepScene();
      frame->Fill(seed);
      ExpectRefused(module.render(frame->pixels(), shape.width, shape.height, shape.pitch, nullptr), "null audio");
      if (const std::string fault = frame->Check(); !fault.empty()) Fail("after a refused call, " + fault);
    }
    for (int n = (control >> 5) + 1; n > 0 && renders < kMaxRenders; --n, ++renders) {
      frame->Fill(seed);
      const std::int32_t answer = module.render(frame->pixels(), shape.width, shape.height, shape.pitch, &audio);
      if (answer != 1) Fail("a render call answered " + std::to_string(answer) + " instead of 1");
      if (const std::string fault = frame->Check(); !fault.empty()) Fail(fault);
    }
  }
  return 0;
}
