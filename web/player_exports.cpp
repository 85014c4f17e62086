// The page's host side, in wasm, so that the page draws exactly what the
// native hosts draw: the native hosts' Visualiser over the module linked in
// (the background, cleared or faded for the trails, each frame's gain -- as
// --gain: auto, the native default, is the track gain where the page has
// measured the whole track and the follower where it has not; or track,
// follow, fixed -- the record and the module's render call), the native
// live player's frame schedule, the frame timing and the constants, and the
// canvas bytes. The page keeps the audio
// (the browser's buffers, outside wasm memory, so memory stays small
// whatever the length) and hands over each frame's 512 samples as it draws;
// nothing of the mapping or the pacing is in JavaScript.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "host/audio/demo_track.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/common/option_values.h"
#include "host/pixels/rgba.h"
#include "host/schedule/due_frame.h"
#include "host/schedule/frame_scheduler.h"
#include "host/visual/visualiser.h"
#include "module/module_abi.h"
#include "web/loudness_pass.h"

extern "C" const ModuleDescriptor* QueryModule();

namespace {

// The steps of a frame, timed for the page's benchmark.
enum Step : std::size_t { kClear, kRecord, kModule, kConvert, kSteps };

struct WebHost {
  trevo::FrameRate rate;
  trevo::GainMode gainMode;
  std::optional<float> trails;
  // The track's loudness, fed the whole track by the page before it plays,
  // and the track gain it gave.
  trevo::web::LoudnessPass loudness;
  std::optional<float> trackGain;
  // From trevoPlayerInit on: what draws the frames.
  std::optional<trevo::Visualiser> visualiser;
  trevo::AudioRecordBuilder builder;
  // The samples of the next frame's record, written by the page.
  std::array<float, trevo::kRecordSamples> left{};
  std::array<float, trevo::kRecordSamples> right{};
  // trevoRecordNext's own gain and record: what is drawn is not disturbed.
  trevo::FrameGain recordsGain;
  AudioFrame listed{};
  // The schedule counts from the frame the track was started or sought at.
  trevo::FrameScheduler scheduler;
  std::int64_t scheduleBase = 0;
  trevo::FramePlan plan;
  std::int64_t skippedBefore = 0;  // by the schedules before the last seek
  std::int64_t renderedBefore = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, pitch == width
  bool black = false;                 // pixels are all 0: the clear is done
  std::vector<std::uint32_t> rgba;    // bytes R, G, B, 255 in memory order
  trevo::AudioTrack demo;
  std::array<double, kSteps> stepMs{};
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

// A fresh gain from the track's first frame on, as the native hosts make it.
trevo::FrameGain newFrameGain(const WebHost& h)
{
  return trevo::FrameGain(h.gainMode, h.trackGain, h.rate.seconds());
}

// The gain's mode as it crosses to JavaScript: GainMode::Kind's order.
constexpr std::int32_t kNotAGain = -1;

std::size_t windowLength(std::int32_t samples)
{
  return static_cast<std::size_t>(std::clamp<std::int32_t>(samples, 0, trevo::kRecordSamples));
}

}  // namespace

extern "C" {

// The constants the page works with, from the native headers.
EMSCRIPTEN_KEEPALIVE std::int32_t trevoWorkingRate()
{
  return trevo::kWorkingRate;
}

EMSCRIPTEN_KEEPALIVE std::int32_t trevoRecordSamples()
{
  return trevo::kRecordSamples;
}

EMSCRIPTEN_KEEPALIVE std::int32_t trevoRecordBytes()
{
  return static_cast<std::int32_t>(sizeof(AudioFrame));
}

EMSCRIPTEN_KEEPALIVE std::int32_t trevoMaxCatchUp()
{
  return static_cast<std::int32_t>(trevo::kMaxCatchUp);
}

// `text` as trevo's --gain reads it: its mode (0 auto, 1 track, 2 follow,
// 3 a fixed factor, as GainMode::Kind), or -1 when it is none of them; and
// the factor (1 for the modes that measure).
EMSCRIPTEN_KEEPALIVE std::int32_t trevoGainMode(const char* text)
{
  try {
    return static_cast<std::int32_t>(trevo::parseGainMode(text).kind);
  } catch (const trevo::Error&) {
    return kNotAGain;
  }
}

EMSCRIPTEN_KEEPALIVE float trevoGainFactor(const char* text)
{
  try {
    return trevo::parseGainMode(text).factor;
  } catch (const trevo::Error&) {
    return 1;
  }
}

EMSCRIPTEN_KEEPALIVE void trevoSetFrameRate(double num, double den)
{
  WebHost& h = host();
  h.rate = trevo::FrameRate{whole(num), whole(den)};
  if (h.visualiser) h.visualiser->setFrameSeconds(h.rate.seconds());
  h.recordsGain.setFrameSeconds(h.rate.seconds());
}

// The gain as trevoGainMode and trevoGainFactor read it (a mode out of
// their range: auto). From the next frame drawn on, the gain starts afresh,
// as at a track's first frame.
EMSCRIPTEN_KEEPALIVE void trevoSetGain(std::int32_t mode, float factor)
{
  using Kind = trevo::GainMode::Kind;
  WebHost& h = host();
  const bool known = mode >= static_cast<std::int32_t>(Kind::Auto) && mode <= static_cast<std::int32_t>(Kind::Fixed);
  h.gainMode = known ? trevo::GainMode(static_cast<Kind>(mode), factor) : trevo::GainMode();
  if (h.visualiser) h.visualiser->setGain(h.gainMode, h.trackGain);
}

// The trails: keep the last frame faded by `factor` (0 < factor < 1), or,
// for anything else, clear every frame to black. From the next frame on.
EMSCRIPTEN_KEEPALIVE void trevoSetTrails(float factor)
{
  WebHost& h = host();
  h.trails = factor > 0 && factor < 1 ? std::optional(factor) : std::nullopt;
  if (h.visualiser) h.visualiser->setTrails(h.trails);
}

// The module's init, through the native hosts' Visualiser with the gain,
// trails and rate set so far: once per instance, before the first frame.
EMSCRIPTEN_KEEPALIVE void trevoPlayerInit()
{
  WebHost& h = host();
  trevo::VisualiserSettings settings;
  settings.gain = h.gainMode;
  settings.trails = h.trails;
  settings.frameSeconds = h.rate.seconds();
  settings.trackGain = h.trackGain;
  // The page's one thread has drawn no random numbers before.
  settings.initOnFreshThread = false;
  h.visualiser.emplace(*QueryModule(), "the module", settings);
}

// The track gain's first pass, for a page that holds the whole track: the
// page writes up to trevoLoudnessChunk() samples a channel at
// trevoLoudnessLeft() and trevoLoudnessRight() and calls trevoLoudnessAdd
// with the count, from the track's first sample to its last, then
// trevoLoudnessEnd. Without it auto follows, as for live input.
EMSCRIPTEN_KEEPALIVE std::int32_t trevoLoudnessChunk()
{
  return trevo::web::LoudnessPass::kChunk;
}

EMSCRIPTEN_KEEPALIVE float* trevoLoudnessLeft()
{
  return host().loudness.left();
}

EMSCRIPTEN_KEEPALIVE float* trevoLoudnessRight()
{
  return host().loudness.right();
}

EMSCRIPTEN_KEEPALIVE void trevoLoudnessAdd(std::int32_t samples)
{
  host().loudness.add(samples);
}

// Ends the pass: the track gain from the loudness (LUFS, returned; NaN for
// silence), for the frames drawn from the next on and the records listed.
EMSCRIPTEN_KEEPALIVE double trevoLoudnessEnd()
{
  WebHost& h = host();
  const std::optional<double> lufs = h.loudness.end();
  h.trackGain = trevo::trackGainFor(lufs);
  if (h.visualiser) h.visualiser->setGain(h.gainMode, h.trackGain);
  return lufs.value_or(std::nan(""));
}

// The gain of the last frame drawn.
EMSCRIPTEN_KEEPALIVE float trevoLastGain()
{
  return host().visualiser ? host().visualiser->lastGain() : 1.0f;
}

// Seconds as working samples, to the nearest, as every native host counts.
EMSCRIPTEN_KEEPALIVE double trevoSecondsToSamples(double seconds)
{
  return static_cast<double>(trevo::secondsToSamples(seconds));
}

EMSCRIPTEN_KEEPALIVE double trevoFrameCount(double samples)
{
  return static_cast<double>(trevo::frameCount(whole(samples), host().rate));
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

// Where the page writes the next record's samples: kRecordSamples floats a
// channel.
EMSCRIPTEN_KEEPALIVE float* trevoWindowLeft()
{
  return host().left.data();
}

EMSCRIPTEN_KEEPALIVE float* trevoWindowRight()
{
  return host().right.data();
}

// The frame due when `seconds` of a track of `frames` frames (Infinity: no
// end known) have been heard: the native live player's rule, from the
// position in working samples by the native rounding; -1 before the start
// and for a track without frames.
EMSCRIPTEN_KEEPALIVE double trevoDueFrame(double seconds, double frames)
{
  const WebHost& h = host();
  if (!(seconds >= 0) || !(frames >= 1)) return -1;
  trevo::DueFrameLimits limits;
  // A track of n frames ends where frame n would start.
  if (std::isfinite(frames)) limits.end = trevo::frameStartSample(whole(frames), h.rate);
  return static_cast<double>(trevo::dueFrame(trevo::secondsToSamples(seconds), h.rate, limits));
}

// A new schedule (a track started or sought): its first pass draws from
// `frame` on.
EMSCRIPTEN_KEEPALIVE void trevoScheduleFrom(double frame)
{
  WebHost& h = host();
  h.skippedBefore += h.scheduler.skipped();
  h.renderedBefore += h.scheduler.rendered();
  h.scheduler = trevo::FrameScheduler();
  h.scheduleBase = whole(frame);
  h.plan = {};
}

// The native live player's rule for a pass whose clock shows frame `due`:
// the number of frames to draw, trevoPlanFirst() to trevoPlanLast(), in
// order; the last is shown.
EMSCRIPTEN_KEEPALIVE double trevoSchedule(double due)
{
  WebHost& h = host();
  h.plan = h.scheduler.next(whole(due) - h.scheduleBase);
  return static_cast<double>(h.plan.count());
}

EMSCRIPTEN_KEEPALIVE double trevoPlanFirst()
{
  return static_cast<double>(host().plan.first + host().scheduleBase);
}

EMSCRIPTEN_KEEPALIVE double trevoPlanLast()
{
  return static_cast<double>(host().plan.last + host().scheduleBase);
}

// Frames the schedules have skipped, and drawn, since the track started.
EMSCRIPTEN_KEEPALIVE double trevoFramesSkipped()
{
  return static_cast<double>(host().skippedBefore + host().scheduler.skipped());
}

EMSCRIPTEN_KEEPALIVE double trevoFramesScheduled()
{
  return static_cast<double>(host().renderedBefore + host().scheduler.rendered());
}

// Draws the next frame at width x height from the window's first `samples`
// samples a channel (fewer than kRecordSamples read as silence after them,
// as at the end of a track), as every native host draws it: the buffer
// cleared to black or the last frame faded, the record built with the
// frame's gain, the module's render called once. Returns 1 drawn, 0 not
// (the module refused, or trevoPlayerInit has not run). A new size starts
// from black.
EMSCRIPTEN_KEEPALIVE std::int32_t trevoRenderFrame(std::int32_t width, std::int32_t height, std::int32_t samples)
{
  WebHost& h = host();
  if (!h.visualiser || width < 1 || height < 1) return 0;
  if (width != h.width || height != h.height) {
    h.width = width;
    h.height = height;
    h.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    h.rgba.assign(h.pixels.size(), 0u);
    h.black = true;
  }
  const std::size_t n = windowLength(samples);
  const trevo::VisualiserTimings before = h.visualiser->timings();
  std::int32_t drawn = 1;
  try {
    h.visualiser->render(h.pixels.data(), width, height, width, std::span<const float>(h.left.data(), n),
                         std::span<const float>(h.right.data(), n), h.black);
  } catch (const trevo::Error&) {
    drawn = 0;
  }
  h.black = false;
  const trevo::VisualiserTimings& after = h.visualiser->timings();
  h.stepMs[kClear] = 1000 * (after.background - before.background);
  h.stepMs[kRecord] = 1000 * (after.records - before.records);
  h.stepMs[kModule] = 1000 * (after.module - before.module);
  return drawn;
}

// The last frame drawn as canvas RGBA. Where every frame starts from black,
// its words are cleared on the way, so that the next frame's clear is done
// (call once per frame drawn, at most); with trails they stay, for the fade.
EMSCRIPTEN_KEEPALIVE const std::uint32_t* trevoFrameRgba()
{
  WebHost& h = host();
  const double at = emscripten_get_now();
  const bool clear = !h.visualiser || h.visualiser->clearsEachFrame();
  if (!h.black) trevo::toRgba(h.pixels.data(), h.rgba.data(), h.pixels.size(), clear);
  h.black = clear;
  h.stepMs[kConvert] = emscripten_get_now() - at;
  return h.rgba.data();
}

// The plain conversion and the fast one, for the test that holds one to the
// other: `count` words in (then cleared, unless keep), canvas bytes out.
EMSCRIPTEN_KEEPALIVE void trevoRgbaReference(std::uint32_t* words, std::uint32_t* rgba, double count, std::int32_t keep)
{
  trevo::toRgbaReference(words, rgba, static_cast<std::size_t>(whole(count)), keep == 0);
}

EMSCRIPTEN_KEEPALIVE void trevoRgba(std::uint32_t* words, std::uint32_t* rgba, double count, std::int32_t keep)
{
  trevo::toRgba(words, rgba, static_cast<std::size_t>(whole(count)), keep == 0);
}

// Milliseconds the last frame's step took: 0 clear, 1 record, 2 module,
// 3 the canvas conversion.
EMSCRIPTEN_KEEPALIVE double trevoStepMs(std::int32_t step)
{
  return step >= 0 && static_cast<std::size_t>(step) < kSteps ? host().stepMs[static_cast<std::size_t>(step)] : 0.0;
}

// The record the module was given for the last frame drawn (1,540 bytes).
EMSCRIPTEN_KEEPALIVE const AudioFrame* trevoLastRecord()
{
  static const AudioFrame none{};
  return host().visualiser ? &host().visualiser->lastRecord() : &none;
}

// Records as a native host builds them drawing every frame from the start,
// one at a time from the window, with a gain of their own:
// trevoRecordsStart, then trevoRecordNext for frames 0, 1, 2, ...
EMSCRIPTEN_KEEPALIVE void trevoRecordsStart()
{
  WebHost& h = host();
  h.recordsGain = newFrameGain(h);
}

EMSCRIPTEN_KEEPALIVE const AudioFrame* trevoRecordNext(std::int32_t samples)
{
  WebHost& h = host();
  const std::size_t n = windowLength(samples);
  const std::span<const float> left(h.left.data(), n);
  const std::span<const float> right(h.right.data(), n);
  const float gain = h.recordsGain.next(left, right);
  h.builder.build(left, right, gain, h.listed);
  return &h.listed;
}

// The built-in demo, made in wasm for the page to copy out (then
// trevoDemoRelease gives its memory back); returns its length in samples.
EMSCRIPTEN_KEEPALIVE double trevoDemoMake()
{
  host().demo = trevo::makeDemoTrack();
  return static_cast<double>(host().demo.sampleCount());
}

EMSCRIPTEN_KEEPALIVE const float* trevoDemoLeft()
{
  return host().demo.left.data();
}

EMSCRIPTEN_KEEPALIVE const float* trevoDemoRight()
{
  return host().demo.right.data();
}

EMSCRIPTEN_KEEPALIVE void trevoDemoRelease()
{
  host().demo = trevo::AudioTrack();
}

}  // extern "C"
