// The page's video export, in wasm: one instance per worker (or one on the
// page for the records), each the module with a light buffer of its own.
// It builds the records as `trevo render` does (the track gain, or the
// follower or a fixed gain), draws a frame from a record, lays the light on
// the picture as trevo render does by default (the native shade, which makes
// room for the light on a bright picture), blends the page's text over it and
// converts the result with the native 4:2:0 rule (BT.709, limited range),
// so the frames are the native ones before the encoder. The page keeps
// the audio, fits the picture and draws the text with the browser's fonts.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "host/common/frame_timing.h"
#include "host/pixels/fade.h"
#include "host/pixels/light_shade.h"
#include "host/pixels/yuv420.h"
#include "module/module_abi.h"
#include "web/loudness_pass.h"

extern "C" const ModuleDescriptor* QueryModule();

namespace {

struct ExportHost {
  int width = 0;
  int height = 0;
  std::optional<std::uint32_t> fade;       // none: black before every frame
  std::vector<std::uint32_t> light;        // what the module draws on
  std::vector<std::uint32_t> picture;      // under the light; empty: black
  std::optional<trevo::LightShade> shade;  // with a picture
  std::vector<std::uint8_t> text;          // R, G, B, A over the frame; empty: none
  int textTop = 0;                         // rows of the text that hold any
  int textBottom = 0;
  std::vector<std::uint32_t> frame;  // picture + light + text
  std::vector<std::uint8_t> yuv;     // Y, then U, then V
  std::vector<std::uint8_t> input;   // R, G, B, A from the page

  trevo::GainMode gainMode;
  trevo::web::LoudnessPass loudness;
  std::optional<float> trackGain;
  trevo::FrameGain gain;
  trevo::AudioRecordBuilder builder;
  AudioFrame record{};
  std::array<float, trevo::kRecordSamples> left{};
  std::array<float, trevo::kRecordSamples> right{};
  trevo::FrameRate rate{30, 1};
  double frameSeconds = 1.0 / 30;
};

ExportHost& host()
{
  static ExportHost h;
  return h;
}

std::size_t pixelCount(const ExportHost& h)
{
  return static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height);
}

std::uint32_t wordOf(const std::uint8_t* rgba)
{
  return static_cast<std::uint32_t>(rgba[0]) << 16 | static_cast<std::uint32_t>(rgba[1]) << 8 | rgba[2];
}

// Straight alpha, rounded: (s a + d (255 - a)) / 255 per channel.
std::uint32_t blend(std::uint32_t under, const std::uint8_t* over)
{
  const std::uint32_t a = over[3];
  std::uint32_t out = 0;
  for (int shift = 16, i = 0; i < 3; shift -= 8, ++i) {
    const std::uint32_t d = under >> shift & 0xFFu;
    out |= ((over[i] * a + d * (255u - a) + 127u) / 255u) << shift;
  }
  return out;
}

void blendText(ExportHost& h)
{
  const std::size_t w = static_cast<std::size_t>(h.width);
  for (int y = h.textTop; y < h.textBottom; ++y) {
    const std::uint8_t* over = h.text.data() + static_cast<std::size_t>(y) * w * 4;
    std::uint32_t* row = h.frame.data() + static_cast<std::size_t>(y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      if (over[x * 4 + 3] != 0) row[x] = blend(row[x], over + x * 4);
    }
  }
}

trevo::Yuv420Planes planes(ExportHost& h)
{
  const std::size_t luma = pixelCount(h);
  std::uint8_t* y = h.yuv.data();
  return {y, y + luma, y + luma + luma / 4, h.width, h.width / 2, h.width / 2};
}

}  // namespace

extern "C" {

// Frames of width x height (even), trails 0 < F < 1 or 0 for none, at
// num/den frames a second (for the follower). Starts the module afresh.
EMSCRIPTEN_KEEPALIVE void trevoExportSetup(std::int32_t width, std::int32_t height, float trails, double num,
                                           double den)
{
  ExportHost& h = host();
  h.width = std::max(2, width & ~1);
  h.height = std::max(2, height & ~1);
  h.fade = trails > 0 && trails < 1 ? std::optional(trevo::fadeFactor(trails)) : std::nullopt;
  h.light.assign(pixelCount(h), 0u);
  h.frame = {};  // made with the first picture or text
  h.yuv.assign(pixelCount(h) * 3 / 2, 0u);
  h.picture.clear();
  h.shade.reset();
  h.text.clear();
  h.rate = trevo::FrameRate{static_cast<std::int64_t>(num), static_cast<std::int64_t>(den)};
  h.frameSeconds = den / num;
  QueryModule()->init();
}

// Where the page puts a picture or a text, width x height R, G, B, A.
EMSCRIPTEN_KEEPALIVE std::uint8_t* trevoExportInput()
{
  ExportHost& h = host();
  h.input.resize(pixelCount(h) * 4);
  return h.input.data();
}

// The input as the picture under the light (alpha ignored: the page has
// flattened it onto black).
EMSCRIPTEN_KEEPALIVE void trevoExportTakePicture()
{
  ExportHost& h = host();
  h.picture.resize(pixelCount(h));
  for (std::size_t i = 0; i < h.picture.size(); ++i) h.picture[i] = wordOf(&h.input[i * 4]);
  h.input = {};
  h.shade.emplace(h.width, h.height);
}

// The input as the text over the frame: only its rows that hold any are
// blended.
EMSCRIPTEN_KEEPALIVE void trevoExportTakeText()
{
  ExportHost& h = host();
  h.text = std::move(h.input);
  h.input = {};
  const std::size_t row = static_cast<std::size_t>(h.width) * 4;
  auto lit = [&](int y) {
    for (std::size_t i = 3; i < row; i += 4)
      if (h.text[static_cast<std::size_t>(y) * row + i] != 0) return true;
    return false;
  };
  h.textTop = 0;
  while (h.textTop < h.height && !lit(h.textTop)) ++h.textTop;
  h.textBottom = h.height;
  while (h.textBottom > h.textTop && !lit(h.textBottom - 1)) --h.textBottom;
  if (h.textTop == h.textBottom) h.text.clear();
}

// The gain as the page's engine reads it (trevoGainMode and trevoGainFactor:
// a mode out of their range is auto), from the next record on.
EMSCRIPTEN_KEEPALIVE void trevoExportSetGain(std::int32_t mode, float factor)
{
  using Kind = trevo::GainMode::Kind;
  ExportHost& h = host();
  const bool known = mode >= static_cast<std::int32_t>(Kind::Auto) && mode <= static_cast<std::int32_t>(Kind::Fixed);
  h.gainMode = known ? trevo::GainMode(static_cast<Kind>(mode), factor) : trevo::GainMode();
  h.gain = trevo::FrameGain(h.gainMode, h.trackGain, h.frameSeconds);
}

// The whole track's loudness pass, as the page's player runs it: chunks of
// up to trevoExportChunk() samples a channel, then trevoExportLoudnessEnd
// (the LUFS, NaN for silence), after which the records take the track gain.
EMSCRIPTEN_KEEPALIVE std::int32_t trevoExportChunk()
{
  return trevo::web::LoudnessPass::kChunk;
}

EMSCRIPTEN_KEEPALIVE float* trevoExportChunkLeft()
{
  return host().loudness.left();
}

EMSCRIPTEN_KEEPALIVE float* trevoExportChunkRight()
{
  return host().loudness.right();
}

EMSCRIPTEN_KEEPALIVE void trevoExportLoudnessAdd(std::int32_t samples)
{
  host().loudness.add(samples);
}

EMSCRIPTEN_KEEPALIVE double trevoExportLoudnessEnd()
{
  ExportHost& h = host();
  const std::optional<double> lufs = h.loudness.end();
  h.trackGain = trevo::trackGainFor(lufs);
  h.gain = trevo::FrameGain(h.gainMode, h.trackGain, h.frameSeconds);
  return lufs.value_or(std::nan(""));
}

// The track gain the last loudness pass found (1 before any), and the
// track gain for the records from the next one on: an album's tracks each
// take their own as their first frame starts.
EMSCRIPTEN_KEEPALIVE float trevoExportTrackGain()
{
  return host().trackGain.value_or(1.0f);
}

EMSCRIPTEN_KEEPALIVE void trevoExportSetTrackGain(float gain)
{
  ExportHost& h = host();
  h.trackGain = gain;
  h.gain.setTrackGain(gain);
}

// The frames of a track of `samples` working samples, and the first sample
// of frame `frame`, by the native rule (counts cross as doubles, exact to
// 2^53).
EMSCRIPTEN_KEEPALIVE double trevoExportFrameCount(double samples)
{
  return static_cast<double>(trevo::frameCount(static_cast<std::int64_t>(samples), host().rate));
}

EMSCRIPTEN_KEEPALIVE double trevoExportFrameStart(double frame)
{
  return static_cast<double>(trevo::frameStartSample(static_cast<std::int64_t>(frame), host().rate));
}

EMSCRIPTEN_KEEPALIVE std::int32_t trevoExportWorkingRate()
{
  return trevo::kWorkingRate;
}

EMSCRIPTEN_KEEPALIVE std::int32_t trevoExportRecordBytes()
{
  return static_cast<std::int32_t>(sizeof(AudioFrame));
}

// The record window: kRecordSamples floats a channel.
EMSCRIPTEN_KEEPALIVE float* trevoExportWindowLeft()
{
  return host().left.data();
}

EMSCRIPTEN_KEEPALIVE float* trevoExportWindowRight()
{
  return host().right.data();
}

// The next frame's record from the window's first `samples` samples a
// channel (fewer read as silence after them), with the next frame's gain.
EMSCRIPTEN_KEEPALIVE const AudioFrame* trevoExportRecordNext(std::int32_t samples)
{
  ExportHost& h = host();
  const auto n = static_cast<std::size_t>(std::clamp<std::int32_t>(samples, 0, trevo::kRecordSamples));
  const std::span<const float> left(h.left.data(), n);
  const std::span<const float> right(h.right.data(), n);
  h.builder.build(left, right, h.gain.next(left, right), h.record);
  return &h.record;
}

// Where the page writes the record of the next frame to draw.
EMSCRIPTEN_KEEPALIVE AudioFrame* trevoExportRecord()
{
  return &host().record;
}

// The next frame's light from the record: cleared (or faded) and drawn.
// Returns render's answer (1 drawn).
EMSCRIPTEN_KEEPALIVE std::int32_t trevoExportLight()
{
  ExportHost& h = host();
  if (h.fade) {
    trevo::fadePixels(h.light.data(), h.width, h.height, h.width, *h.fade);
  } else {
    trevo::clearPixels(h.light.data(), h.width, h.height, h.width);
  }
  return QueryModule()->render(h.light.data(), h.width, h.height, h.width, &h.record);
}

// The next frame drawn only for the module's state, by a worker that does
// not encode it: at 2 x 2, since a frame of any size leaves the module as a
// full-size one does (tests/host/test_replay_state.cpp); at full size under
// trails, which carry the light itself from frame to frame.
EMSCRIPTEN_KEEPALIVE std::int32_t trevoExportReplay()
{
  ExportHost& h = host();
  if (h.fade) return trevoExportLight();
  std::array<std::uint32_t, 4> tiny{};
  return QueryModule()->render(tiny.data(), 2, 2, 2, &h.record);
}

// The frame the light just drawn makes, as 4:2:0 planes (Y, U, V one after
// the other, width x height * 3 / 2 bytes).
EMSCRIPTEN_KEEPALIVE const std::uint8_t* trevoExportFrame()
{
  ExportHost& h = host();
  const std::uint32_t* source = h.light.data();
  if ((!h.picture.empty() || !h.text.empty()) && h.frame.size() != pixelCount(h)) h.frame.assign(pixelCount(h), 0u);
  if (!h.picture.empty()) {
    h.shade->compose(h.picture.data(), h.light.data(), h.width, h.frame.data());
    source = h.frame.data();
  } else if (!h.text.empty()) {
    std::memcpy(h.frame.data(), h.light.data(), h.frame.size() * sizeof(std::uint32_t));
    source = h.frame.data();
  }
  if (source == h.frame.data() && !h.text.empty()) blendText(h);
  trevo::convertToYuv420(trevo::Bgr0Image{source, h.width, h.height, h.width}, planes(h));
  return h.yuv.data();
}

}  // extern "C"
