// trevovis timing: one frame per step of the segment's frame grid, whatever
// the audio buffers look like; flushing seeks, the end of the stream and QoS.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/gstreamer/vis_harness.h"

namespace {

using trevo::test::Frame;
using trevo::test::hashPixels;
using trevo::test::Interleaved;
using trevo::test::toneSamples;
using trevo::test::VisHarness;
using trevo::test::VisOptions;

struct Rate {
  const char* caps;
  std::uint64_t num, den;
};

// Frame n's time, straight from the rate: n x den / num seconds, rounded down.
GstClockTime gridTime(std::uint64_t n, Rate rate)
{
  return gst_util_uint64_scale(n, rate.den * GST_SECOND, rate.num);
}

// Timestamps n x den / num for n = 0, 1, ..., durations up to the next one.
void expectOnGrid(const std::vector<Frame>& frames, Rate rate, GstClockTime start = 0, std::uint64_t first = 0)
{
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const std::uint64_t n = first + i;
    ASSERT_EQ(frames[i].pts, start + gridTime(n, rate)) << "frame " << n;
    ASSERT_EQ(frames[i].duration, gridTime(n + 1, rate) - gridTime(n, rate)) << "frame " << n;
    ASSERT_EQ(frames[i].offset, n);
  }
}

std::vector<std::int64_t> randomSizes()
{
  std::mt19937 random(20240611);
  std::uniform_int_distribution<std::int64_t> size(1, 6000);
  std::vector<std::int64_t> sizes(500);
  for (auto& s : sizes) s = size(random);
  return sizes;
}

struct Plan {
  std::string name;
  std::vector<std::int64_t> sizes;
};

struct RateCase {
  Rate rate;
  std::size_t frames;  // in 10 s
};

void PrintTo(const RateCase& c, std::ostream* out)
{
  *out << c.rate.caps;
}

class TrevovisFrameCount : public ::testing::TestWithParam<RateCase> {};

TEST_P(TrevovisFrameCount, TenSecondsGiveTheGridsFramesForEveryBufferSize)
{
  const Rate rate = GetParam().rate;
  const Interleaved audio = toneSamples(10 * 44100);
  const Plan plans[] = {{"441", {441}}, {"1024", {1024}}, {"4096", {4096}}, {"random", randomSizes()}};
  std::vector<std::uint64_t> firstPlan;
  for (const Plan& plan : plans) {
    SCOPED_TRACE("buffers of " + plan.name);
    VisHarness vis({.width = 16, .height = 16, .rate = rate.caps});
    vis.pushAll(audio, plan.sizes);
    vis.eos();
    const auto frames = vis.pull();
    ASSERT_EQ(frames.size(), GetParam().frames);
    expectOnGrid(frames, rate);
    // The same samples reach the same frames, however the audio was cut.
    std::vector<std::uint64_t> hashes;
    for (const Frame& f : frames) hashes.push_back(hashPixels(f.pixels));
    if (firstPlan.empty()) {
      firstPlan = hashes;
    } else {
      EXPECT_EQ(hashes, firstPlan);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, TrevovisFrameCount,
                         ::testing::Values(RateCase{{"25/1", 25, 1}, 250}, RateCase{{"30/1", 30, 1}, 300},
                                           RateCase{{"30000/1001", 30000, 1001}, 300}),
                         [](const auto& param) { return std::to_string(param.param.rate.num); });

TEST(TrevovisTiming, AHoleInTheTimestampsIsShownAsSilenceOnTheSameGrid)
{
  const Rate rate{"25/1", 25, 1};
  const Interleaved audio = toneSamples(44100);
  VisHarness vis({.rate = rate.caps});
  vis.pushAll(Interleaved(audio.begin(), audio.begin() + 2 * 22050), {2205});
  // The next buffer is stamped 0.5 s later than the last one ended.
  for (std::int64_t at = 22050; at < 44100; at += 2205) {
    ASSERT_EQ(vis.push(audio, at, 2205, GST_SECOND / 2), GST_FLOW_OK);
  }
  vis.eos();
  const auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 38u);  // 1.5 s, the stretch without audio included
  expectOnGrid(frames, rate);
  // They are the frames of the same audio with the hole filled by silence.
  Interleaved filled(audio.begin(), audio.begin() + 2 * 22050);
  filled.resize(2 * 44100, 0.0f);
  filled.insert(filled.end(), audio.begin() + 2 * 22050, audio.end());
  VisHarness reference({.rate = rate.caps});
  reference.pushAll(filled, {2205});
  reference.eos();
  const auto expected = reference.pull();
  ASSERT_EQ(expected.size(), frames.size());
  for (std::size_t n = 0; n < frames.size(); ++n) EXPECT_EQ(frames[n].pixels, expected[n].pixels) << "frame " << n;
}

TEST(TrevovisTiming, AGapEventDrawsTheFramesItCoversAtOnce)
{
  const Interleaved audio = toneSamples(44100);
  VisHarness vis;
  vis.pushAll(Interleaved(audio.begin(), audio.begin() + 2 * 22050), {2205});
  EXPECT_EQ(vis.pull().size(), 13u);
  // A source with nothing to say for 0.5 s: frames up to 1 s are complete.
  vis.pushEvent(gst_event_new_gap(GST_SECOND / 2, GST_SECOND / 2));
  const auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 12u);  // frames 13 to 24; 25 starts at 1 s
  expectOnGrid(frames, {"25/1", 25, 1}, 0, 13);
}

TEST(TrevovisTiming, ANewSegmentWithoutFlushEndsTheOldOneFirst)
{
  const Rate rate{"25/1", 25, 1};
  VisHarness vis({.rate = rate.caps});
  vis.pushAll(toneSamples(4000), {4000});
  EXPECT_EQ(vis.pull().size(), 2u);
  // The next song of a gapless playlist, at 10 s.
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = segment.time = segment.position = 10 * GST_SECOND;
  segment.base = 4000 * GST_SECOND / 44100;
  vis.pushEvent(gst_event_new_segment(&segment));
  auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 1u);  // the old song's last frame, padded
  EXPECT_EQ(frames[0].pts, 80 * GST_MSECOND);
  vis.pushAll(toneSamples(44100), {1024}, 10 * GST_SECOND);
  vis.eos();
  frames = vis.pull();
  ASSERT_EQ(frames.size(), 25u);
  expectOnGrid(frames, rate, 10 * GST_SECOND);
}

TEST(TrevovisTiming, DownstreamAskingForAnotherSizeGetsItFromTheNextFrame)
{
  const Rate rate{"25/1", 25, 1};
  VisHarness vis({.width = 32, .height = 24, .rate = rate.caps, .trails = 0.8});
  const Interleaved audio = toneSamples(44100);
  vis.pushAll(Interleaved(audio.begin(), audio.begin() + 2 * 22050), {2205});
  auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 13u);
  vis.setOutput(48, 40, rate.caps);
  for (std::int64_t at = 22050; at < 44100; at += 2205) ASSERT_EQ(vis.push(audio, at, 2205), GST_FLOW_OK);
  vis.eos();
  frames = vis.pull();
  ASSERT_EQ(frames.size(), 12u);
  expectOnGrid(frames, rate, 0, 13);
  for (const Frame& f : frames) EXPECT_EQ(f.bytes, 48u * 40u * 4u);
  EXPECT_NE(frames[0].pixels, frames[11].pixels);
}

TEST(TrevovisTiming, UntilItsFirstFrameASegmentTakesTheRateDownstreamAsksFor)
{
  VisHarness vis({.rate = "25/1"});
  const Interleaved audio = toneSamples(44100);
  ASSERT_EQ(vis.push(audio, 0, 400), GST_FLOW_OK);  // less than a record: no frame yet
  vis.setOutput(32, 24, "30/1");
  for (std::int64_t at = 400; at < 44100; at += 2000) {
    ASSERT_EQ(vis.push(audio, at, std::min<std::int64_t>(2000, 44100 - at)), GST_FLOW_OK);
  }
  vis.eos();
  const auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 30u);
  expectOnGrid(frames, {"30/1", 30, 1});
}

// Downstream that leaves the size or the rate open gets 1280 x 720 at 30 fps,
// or what lies nearest within its ranges.
struct OpenCaps {
  const char* label;
  const char* caps;
  int width, height;
  Rate rate;
};

void PrintTo(const OpenCaps& c, std::ostream* out)
{
  *out << c.label;
}

class TrevovisOpenCaps : public ::testing::TestWithParam<OpenCaps> {};

TEST_P(TrevovisOpenCaps, TakeTheDefaultsOrTheNearestValues)
{
  const OpenCaps& open = GetParam();
  VisHarness vis({.width = open.width, .height = open.height});
  gst_harness_set_sink_caps_str(vis.get(), open.caps);
  const Interleaved audio = toneSamples(4410);
  vis.pushAll(audio, {4410});
  vis.eos();
  const auto frames = vis.pull();
  ASSERT_FALSE(frames.empty());
  expectOnGrid(frames, open.rate);
  for (const Frame& f : frames) EXPECT_EQ(f.bytes, static_cast<std::size_t>(open.width * open.height * 4));
}

INSTANTIATE_TEST_SUITE_P(Downstream, TrevovisOpenCaps,
                         ::testing::Values(
                             // One structure: downstream's or, for ANY, our own template's.
                             OpenCaps{"Any", "ANY", 1280, 720, {"30/1", 30, 1}},
                             OpenCaps{
                                 "OurRanges",
                                 "video/x-raw, format=BGRx, width=[16,8192], height=[16,8192], framerate=[1/1,1000/1]",
                                 1280,
                                 720,
                                 {"30/1", 30, 1}},
                             OpenCaps{"SmallerSizes",
                                      "video/x-raw, width=[16,640], height=[16,480], pixel-aspect-ratio=[1/2,2/1]",
                                      640,
                                      480,
                                      {"30/1", 30, 1}},
                             OpenCaps{"SlowerRates", "video/x-raw, framerate=[1/1,25/1]", 1280, 720, {"25/1", 25, 1}},
                             // Two structures, which truncating copies.
                             OpenCaps{"TwoStructures",
                                      "video/x-raw, format=BGRx, width=[16,320]; video/x-raw, format=BGRx",
                                      320,
                                      720,
                                      {"30/1", 30, 1}}),
                         [](const ::testing::TestParamInfo<OpenCaps>& p) { return p.param.label; });

TEST(TrevovisTiming, MonoFeedsBothSides)
{
  const Interleaved stereo = toneSamples(22050);
  Interleaved both(stereo.size()), mono(stereo.size() / 2);
  for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = both[2 * i] = both[2 * i + 1] = stereo[2 * i];
  VisHarness twice;
  twice.pushAll(both, {1000});
  twice.eos();
  VisHarness once;
  gst_harness_set_src_caps_str(once.get(), "audio/x-raw, format=F32LE, layout=interleaved, rate=44100, channels=1");
  for (std::size_t at = 0; at < mono.size(); at += 1000) {
    const std::size_t count = std::min<std::size_t>(1000, mono.size() - at);
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, count * sizeof(float), nullptr);
    gst_buffer_fill(buffer, 0, mono.data() + at, count * sizeof(float));
    GST_BUFFER_PTS(buffer) = gst_util_uint64_scale(at, GST_SECOND, 44100);
    ASSERT_EQ(gst_harness_push(once.get(), buffer), GST_FLOW_OK);
  }
  once.eos();
  const auto a = twice.pull(), b = once.pull();
  ASSERT_EQ(a.size(), 13u);
  ASSERT_EQ(b.size(), a.size());
  for (std::size_t n = 0; n < a.size(); ++n) EXPECT_EQ(a[n].pixels, b[n].pixels) << "frame " << n;
}

// The error a trevovis posts when it cannot start, or nothing.
std::string startError(const char* module)
{
  GstElement* vis = gst_element_factory_make("trevovis", nullptr);
  if (module != nullptr) g_object_set(vis, "module", module, nullptr);
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(vis, bus);
  const GstStateChangeReturn ret = gst_element_set_state(vis, GST_STATE_PAUSED);
  std::string text;
  if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    text = error->message;
    g_error_free(error);
    gst_message_unref(message);
  }
  EXPECT_EQ(ret == GST_STATE_CHANGE_FAILURE, !text.empty()) << text;
  gst_element_set_state(vis, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(vis);
  return text;
}

TEST(TrevovisTiming, AModuleThatWillNotLoadFailsTheStartWithOneLineThatSaysWhy)
{
  EXPECT_EQ(startError("/nonexistent/trevo.svp"), "/nonexistent/trevo.svp: no such module file");
  // The property wins over the environment.
  setenv("TREVO_MODULE", "/nowhere/trevo.svp", 1);
  EXPECT_EQ(startError(TREVO_REAL_MODULE), "");
  EXPECT_EQ(startError(nullptr), "TREVO_MODULE=/nowhere/trevo.svp: no such module file");
  unsetenv("TREVO_MODULE");
  // Nothing named and nothing installed where this code lies.
  const std::string none = startError(nullptr);
  EXPECT_TRUE(none.starts_with("trevo.svp not found; looked in ")) << none;
  EXPECT_NE(none.find("the module property or TREVO_MODULE"), std::string::npos) << none;
}

TEST(TrevovisTiming, FlushingSeekRestartsTheGridAtTheNewSegment)
{
  const Rate rate{"25/1", 25, 1};
  VisHarness vis({.rate = rate.caps});
  const Interleaved before = toneSamples(2 * 44100);
  vis.pushAll(before, {1000});
  // Frame 49 starts at sample 86,436 and its record ends at 86,948: in.
  auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 50u);
  expectOnGrid(frames, rate);

  const GstClockTime seekTo = 5 * GST_SECOND + 10 * GST_MSECOND;
  trevo::test::flushTo(vis, seekTo);
  // A demuxer's first buffer after a seek may start before the segment: the
  // part before it is cut off.
  const Interleaved after = toneSamples(44100 + 441, 5 * 44100);
  vis.pushAll(after, {2048}, 5 * GST_SECOND);
  vis.eos();
  frames = vis.pull();
  // 1 s from 5.01 s on: 25 frames, none left over from before the seek.
  ASSERT_EQ(frames.size(), 25u);
  expectOnGrid(frames, rate, seekTo);
}

TEST(TrevovisTiming, EndOfStreamDrawsTheLastFramesWithSilenceAfterTheAudio)
{
  // 4,000 samples at 25 fps: frames start at 0, 1,764 and 3,528; the last
  // one's record runs past the audio.
  const Interleaved audio = toneSamples(4000);
  // A fixed gain: the automatic one measures the samples a record shows,
  // and the padded record shows fewer.
  VisHarness vis({.gain = "1"});
  vis.pushAll(audio, {4000});
  EXPECT_EQ(vis.pull().size(), 2u);  // the third waits for more audio or the end
  vis.eos();
  auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].pts, 80 * GST_MSECOND);
  GstEvent* event = nullptr;
  while ((event = gst_harness_try_pull_event(vis.get())) != nullptr) {
    const GstEventType type = GST_EVENT_TYPE(event);
    gst_event_unref(event);
    if (type == GST_EVENT_EOS) break;
  }
  EXPECT_NE(event, nullptr) << "EOS goes on after the last frame";

  // The same audio followed by explicit silence draws the same last frame.
  Interleaved padded = audio;
  padded.resize(2 * 5000, 0.0f);
  VisHarness reference({.gain = "1"});
  reference.pushAll(padded, {5000});
  const auto drawn = reference.pull();
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(frames[0].pixels, drawn[2].pixels);
}

TEST(TrevovisTiming, EndOfStreamWithoutAudioDrawsNothing)
{
  VisHarness vis;
  vis.eos();
  EXPECT_TRUE(vis.pull().empty());
}

TEST(TrevovisTiming, LateFramesAreDrawnButNotPushedSoThePaceStays)
{
  const Interleaved audio = toneSamples(2 * 44100);
  std::vector<Frame> all;
  {
    VisHarness vis({.trails = 0.8});
    vis.pushAll(audio, {1024});
    vis.eos();
    all = vis.pull();
  }
  ASSERT_EQ(all.size(), 50u);

  VisHarness vis({.trails = 0.8});
  vis.pushAll(Interleaved(audio.begin(), audio.begin() + 2 * 22050), {1024});
  auto frames = vis.pull();
  ASSERT_EQ(frames.size(), 13u);  // frames 0 to 12, the last at 0.48 s
  // The sink shows 0.48 s 100 ms late: frames up to 0.48 + 2 x 0.1 + 0.04 s
  // are too late to show.
  vis.pushUpstream(gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.8, 100 * GST_MSECOND, 480 * GST_MSECOND));
  for (std::int64_t at = 22050; at < 2 * 44100; at += 1024) {
    ASSERT_EQ(vis.push(audio, at, std::min<std::int64_t>(1024, 2 * 44100 - at)), GST_FLOW_OK);
  }
  vis.eos();
  const auto rest = vis.pull();
  frames.insert(frames.end(), rest.begin(), rest.end());
  ASSERT_EQ(frames.size(), 50u - 6u);  // 0.52 s to 0.72 s dropped
  for (const Frame& f : frames) {
    const std::uint64_t n = f.offset;
    EXPECT_TRUE(n < 13 || n > 18) << "frame " << n << " should have been dropped";
    ASSERT_LT(n, all.size());
    EXPECT_EQ(f.pts, all[n].pts);
    // Every dropped frame was still drawn: the trails and the animation
    // after the gap are those of the run without QoS.
    EXPECT_EQ(f.pixels, all[n].pixels) << "frame " << n;
  }
}

// Each dropped frame is told on the bus as GStreamer's own elements tell it:
// its running time, and the jitter by the convention, positive for a frame
// that came late (how far past the earliest time the sink can still show).
TEST(TrevovisTiming, ADroppedFrameIsToldWithItsLatenessAsPositiveJitter)
{
  const Interleaved audio = toneSamples(2 * 44100);
  VisHarness vis;
  GstBus* bus = gst_bus_new();
  gst_element_set_bus(vis.get()->element, bus);
  vis.pushAll(Interleaved(audio.begin(), audio.begin() + 2 * 22050), {1024});
  vis.pull();
  // Late by 100 ms at 0.48 s: the earliest the sink shows is 0.72 s.
  vis.pushUpstream(gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.8, 100 * GST_MSECOND, 480 * GST_MSECOND));
  for (std::int64_t at = 22050; at < 2 * 44100; at += 1024) {
    ASSERT_EQ(vis.push(audio, at, std::min<std::int64_t>(1024, 2 * 44100 - at)), GST_FLOW_OK);
  }
  vis.eos();
  vis.pull();

  std::vector<GstClockTime> told;
  while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_QOS)) {
    gboolean live = TRUE;
    guint64 runningTime = 0, streamTime = 0, timestamp = 0, duration = 0;
    gst_message_parse_qos(message, &live, &runningTime, &streamTime, &timestamp, &duration);
    gint64 jitter = 0;
    gdouble proportion = 0;
    gint quality = 0;
    gst_message_parse_qos_values(message, &jitter, &proportion, &quality);
    GstFormat format = GST_FORMAT_UNDEFINED;
    guint64 processed = 0, dropped = 0;
    gst_message_parse_qos_stats(message, &format, &processed, &dropped);
    SCOPED_TRACE(runningTime);
    EXPECT_FALSE(live);
    EXPECT_EQ(duration, 40 * GST_MSECOND);
    EXPECT_EQ(jitter, static_cast<gint64>(720 * GST_MSECOND) - static_cast<gint64>(runningTime));
    EXPECT_GE(jitter, 0);
    EXPECT_DOUBLE_EQ(proportion, 0.8);
    EXPECT_EQ(format, GST_FORMAT_BUFFERS);
    EXPECT_EQ(processed, 13u);
    EXPECT_EQ(dropped, told.size() + 1);
    told.push_back(runningTime);
    gst_message_unref(message);
  }
  gst_element_set_bus(vis.get()->element, nullptr);
  gst_object_unref(bus);
  // Frames 13 to 18: 0.52 s, 200 ms late, to 0.72 s, just too late.
  ASSERT_EQ(told.size(), 6u);
  EXPECT_EQ(told.front(), 520 * GST_MSECOND);
  EXPECT_EQ(told.back(), 720 * GST_MSECOND);
}

TEST(TrevovisTiming, LatencyIsTheRecordAndOneFrameOnTopOfUpstream)
{
  VisHarness vis({.rate = "25/1"});
  gst_harness_set_upstream_latency(vis.get(), 10 * GST_MSECOND);
  // 512 samples (11.61 ms, rounded up) and one 40 ms frame.
  EXPECT_EQ(gst_harness_query_latency(vis.get()),
            10 * GST_MSECOND + gst_util_uint64_scale_ceil(512, GST_SECOND, 44100) + 40 * GST_MSECOND);
}

}  // namespace
