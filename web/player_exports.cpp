// The page's host side, in wasm, so that the page draws exactly what the
// native hosts draw: the working samples of the track, each frame's gain
// (automatic, as the native default, or fixed) and record from the native
// builders at the frame's start sample, the black background, the module's
// render call, and the RGBA copy that the canvas shows. The page keeps to
// timing and presentation; nothing of the mapping is in JavaScript.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "host/audio/demo_track.h"
#include "host/common/frame_timing.h"
#include "module/module_abi.h"

extern "C" const ModuleDescriptor* QueryModule();

namespace {

// What a native host keeps for one track.
struct WebHost {
  trevo::AudioTrack track;
  trevo::FrameRate rate;
  std::optional<float> fixedGain;  // none: the automatic gain
  trevo::AutoGain autoGain;        // fed every frame drawn, in order
  float lastGain = 1.0f;
  trevo::AudioRecordBuilder builder;
  AudioFrame record{};
  std::vector<AudioFrame> records;  // trevoTrackRecords' answer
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

// Frame numbers and sample counts cross to JavaScript as doubles, exact up
// to 2^53.
std::int64_t whole(double value)
{
  return static_cast<std::int64_t>(value);
}

double frameSeconds(trevo::FrameRate rate)
{
  return static_cast<double>(rate.den) / static_cast<double>(rate.num);
}

// Frame `frame`'s record with its gain: the fixed one, or the next of
// `autoGain`, which must have seen the frames before it in order.
void buildRecord(WebHost& h, std::int64_t frame, trevo::AutoGain& autoGain, AudioFrame& out)
{
  const std::int64_t start = trevo::frameStartSample(frame, h.rate);
  const std::span<const float> left = trevo::recordSamples(h.track.left, start);
  const std::span<const float> right = trevo::recordSamples(h.track.right, start);
  h.lastGain = h.fixedGain ? *h.fixedGain : autoGain.next(left, right);
  h.builder.build(left, right, h.lastGain, out);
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
  WebHost& h = host();
  h.rate = trevo::FrameRate{whole(num), whole(den)};
  h.autoGain.setFrameSeconds(frameSeconds(h.rate));
}

// A fixed gain (at least 0; 1 gives the samples as decoded), or, for a
// negative one, the automatic gain.
EMSCRIPTEN_KEEPALIVE void trevoSetGain(float gain)
{
  host().fixedGain = gain >= 0 ? std::optional(gain) : std::nullopt;
}

// The gain of the last frame drawn.
EMSCRIPTEN_KEEPALIVE float trevoLastGain()
{
  return host().lastGain;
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

// The records of frames 0 to count - 1 as a native host builds them when it
// draws them all from the start (1,540 bytes each), with an automatic gain
// of their own: the one of the frames drawn is left as it is.
EMSCRIPTEN_KEEPALIVE const AudioFrame* trevoTrackRecords(double count)
{
  WebHost& h = host();
  const float drawnGain = h.lastGain;
  trevo::AutoGain autoGain(frameSeconds(h.rate));
  h.records.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, whole(count))));
  for (std::size_t frame = 0; frame < h.records.size(); ++frame)
    buildRecord(h, static_cast<std::int64_t>(frame), autoGain, h.records[frame]);
  h.lastGain = drawnGain;
  return h.records.data();
}

// Draws frame `frame` at width x height: the buffer cleared to black, the
// frame's record built (the automatic gain takes it for the frame after the
// last one drawn), the module's render called once. Returns render's answer
// (1 drawn, 0 refused).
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
  buildRecord(h, whole(frame), h.autoGain, h.record);
  return QueryModule()->render(h.pixels.data(), width, height, width, &h.record);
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
