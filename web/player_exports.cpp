// The page's host side, in wasm, so that the page draws exactly what the
// native hosts draw: the working samples of the track, each frame's record
// from the native record builder at the frame's start sample, the black
// background, the module's render call, and the RGBA copy that the canvas
// shows. The page keeps to timing and presentation; nothing of the mapping
// is in JavaScript.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/audio/demo_track.h"
#include "host/common/frame_timing.h"
#include "module/module_abi.h"

extern "C" const ModuleDescriptor* QueryModule();

namespace {

// What a native host keeps for one track.
struct WebHost {
  trevo::AudioTrack track;
  trevo::FrameRate rate;
  float gain = 1.0f;
  trevo::AudioRecordBuilder builder;
  AudioFrame record{};
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, pitch == width
  std::vector<std::uint32_t> rgba;    // bytes R, G, B, 255 in memory order
};

WebHost& host()
{
  static WebHost h;
  return h;
}

std::span<const float> framePart(const std::vector<float>& samples, std::int64_t start)
{
  const auto size = static_cast<std::int64_t>(samples.size());
  if (start >= size) return {};
  const auto from = static_cast<std::size_t>(start);
  return std::span<const float>(samples).subspan(from,
                                                 std::min<std::size_t>(trevo::kRecordSamples, samples.size() - from));
}

// Frame numbers and sample counts cross to JavaScript as doubles, exact up
// to 2^53.
std::int64_t whole(double value)
{
  return static_cast<std::int64_t>(value);
}

}  // namespace

extern "C" {

// Room for a track of `samples` samples a channel; the page writes the left
// channel at the returned address and the right at trevoTrackRight().
EMSCRIPTEN_KEEPALIVE float* trevoTrackReserve(double samples)
{
  WebHost& h = host();
  const auto count = static_cast<std::size_t>(std::max<std::int64_t>(0, whole(samples)));
  h.track.left.assign(count, 0.0f);
  h.track.right.assign(count, 0.0f);
  return h.track.left.data();
}

EMSCRIPTEN_KEEPALIVE float* trevoTrackLeft()
{
  return host().track.left.data();
}

EMSCRIPTEN_KEEPALIVE float* trevoTrackRight()
{
  return host().track.right.data();
}

// Makes the built-in demo the track; returns its length in samples.
EMSCRIPTEN_KEEPALIVE double trevoTrackDemo()
{
  host().track = trevo::makeDemoTrack();
  return static_cast<double>(host().track.sampleCount());
}

EMSCRIPTEN_KEEPALIVE double trevoTrackSamples()
{
  return static_cast<double>(host().track.sampleCount());
}

EMSCRIPTEN_KEEPALIVE void trevoSetFrameRate(double num, double den)
{
  host().rate = trevo::FrameRate{whole(num), whole(den)};
}

EMSCRIPTEN_KEEPALIVE void trevoSetGain(float gain)
{
  host().gain = gain;
}

EMSCRIPTEN_KEEPALIVE double trevoFrameCount()
{
  return static_cast<double>(trevo::frameCount(host().track.sampleCount(), host().rate));
}

// The frame that shows working sample `sample`.
EMSCRIPTEN_KEEPALIVE double trevoFrameAtSample(double sample)
{
  return static_cast<double>(trevo::frameAtSample(whole(sample), host().rate));
}

EMSCRIPTEN_KEEPALIVE double trevoFrameStartSample(double frame)
{
  return static_cast<double>(trevo::frameStartSample(whole(frame), host().rate));
}

// Builds frame `frame`'s record from the track and returns it (1,540 bytes).
EMSCRIPTEN_KEEPALIVE const AudioFrame* trevoBuildRecord(double frame)
{
  WebHost& h = host();
  const std::int64_t start = trevo::frameStartSample(whole(frame), h.rate);
  h.builder.build(framePart(h.track.left, start), framePart(h.track.right, start), h.gain, h.record);
  return &h.record;
}

// Draws frame `frame` at width x height: the buffer cleared to black, the
// frame's record built, the module's render called once. Returns render's
// answer (1 drawn, 0 refused).
EMSCRIPTEN_KEEPALIVE std::int32_t trevoRenderFrame(double frame, std::int32_t width, std::int32_t height)
{
  WebHost& h = host();
  if (width < 1 || height < 1) return 0;
  if (width != h.width || height != h.height) {
    h.width = width;
    h.height = height;
    h.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    h.rgba.assign(h.pixels.size(), 0u);
  } else {
    std::fill(h.pixels.begin(), h.pixels.end(), 0u);
  }
  const AudioFrame* record = trevoBuildRecord(frame);
  return QueryModule()->render(h.pixels.data(), width, height, width, record);
}

// The last frame drawn as canvas RGBA: the module leaves 0 in the top byte of
// each word, which would be transparent.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* trevoFrameRgba()
{
  WebHost& h = host();
  std::transform(h.pixels.begin(), h.pixels.end(), h.rgba.begin(), [](std::uint32_t word) {
    return 0xFF000000u | (word & 0xFFu) << 16 | (word & 0xFF00u) | (word >> 16 & 0xFFu);
  });
  return h.rgba.data();
}

}  // extern "C"
