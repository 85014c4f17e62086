// The test harness around trevovis, and the static registration of its
// plugin before any test runs.
#include "tests/gstreamer/vis_harness.h"

#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "host/common/fnv1a.h"
#include "host/gstreamer/trevovis.h"

namespace trevo::test {
namespace {

gboolean initPlugin(GstPlugin* plugin)
{
  return registerTrevoVis(plugin);
}

// GStreamer up, and our plugin known to it, without reading or writing the
// user's registry or loading any plugin file.
class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override
  {
    setenv("GST_REGISTRY_DISABLE", "yes", 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    gst_init(nullptr, nullptr);
    if (!gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "trevo", "trevo visualiser", initPlugin,
                                    "test", "unknown", "trevo", "trevo", "trevo")) {
      throw std::runtime_error("cannot register the trevo plugin");
    }
  }
  void TearDown() override { gst_deinit(); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

}  // namespace

Interleaved toneSamples(std::int64_t count, std::int64_t from)
{
  Interleaved samples(static_cast<std::size_t>(count) * 2);
  for (std::int64_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(from + i) / 44100.0;
    const double swell = 0.5 + 0.45 * std::sin(2 * M_PI * 0.7 * t);
    samples[static_cast<std::size_t>(2 * i)] = static_cast<float>(swell * std::sin(2 * M_PI * 220 * t));
    samples[static_cast<std::size_t>(2 * i + 1)] = static_cast<float>(0.6 * std::sin(2 * M_PI * 3300 * t));
  }
  return samples;
}

VisHarness::VisHarness(const VisOptions& options)
    : width_(options.width), height_(options.height), audioRate_(options.audioRate), channels_(options.channels)
{
  GstElement* element = gst_element_factory_make("trevovis", nullptr);
  if (element == nullptr) throw std::runtime_error("no trevovis element");
  g_object_set(element, "module", options.module.c_str(), "trails", options.trails, "gain", options.gain.c_str(),
               nullptr);
  if (!options.records.empty()) g_object_set(element, "records", options.records.c_str(), nullptr);
  h_ = gst_harness_new_with_element(element, "sink", "src");
  gst_object_unref(element);
  setOutput(width_, height_, options.rate);
  char mask[32];
  std::snprintf(mask, sizeof mask, "0x%llx", static_cast<unsigned long long>(options.channelMask));
  const std::string audio = "audio/x-raw, format=F32LE, layout=interleaved, rate=" + std::to_string(audioRate_) +
                            ", channels=" + std::to_string(channels_) + ", channel-mask=(bitmask)" + mask;
  gst_harness_set_src_caps_str(h_, audio.c_str());
}

void VisHarness::setOutput(int width, int height, const std::string& rate)
{
  width_ = width;
  height_ = height;
  const std::string video = "video/x-raw, format=BGRx, width=" + std::to_string(width) +
                            ", height=" + std::to_string(height) + ", framerate=" + rate;
  gst_harness_set_sink_caps_str(h_, video.c_str());
}

VisHarness::~VisHarness()
{
  gst_harness_teardown(h_);
}

GstFlowReturn VisHarness::push(const Interleaved& audio, std::int64_t from, std::int64_t count,
                               GstClockTime segmentStart)
{
  const auto bytes = static_cast<gsize>(count) * static_cast<gsize>(channels_) * sizeof(float);
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, bytes, nullptr);
  gst_buffer_fill(buffer, 0, audio.data() + channels_ * from, bytes);
  const auto rate = static_cast<guint64>(audioRate_);
  GST_BUFFER_PTS(buffer) = segmentStart + gst_util_uint64_scale(static_cast<guint64>(from), GST_SECOND, rate);
  GST_BUFFER_DURATION(buffer) = gst_util_uint64_scale(static_cast<guint64>(count), GST_SECOND, rate);
  return gst_harness_push(h_, buffer);
}

void VisHarness::pushAll(const Interleaved& audio, const std::vector<std::int64_t>& sizes, GstClockTime segmentStart)
{
  const auto total = static_cast<std::int64_t>(audio.size()) / channels_;
  std::size_t next = 0;
  for (std::int64_t at = 0; at < total;) {
    const std::int64_t count = std::min(sizes[next++ % sizes.size()], total - at);
    ASSERT_EQ(push(audio, at, count, segmentStart), GST_FLOW_OK) << "at sample " << at;
    at += count;
  }
}

void VisHarness::pushEvent(GstEvent* event)
{
  ASSERT_TRUE(gst_harness_push_event(h_, event));
}

void VisHarness::pushUpstream(GstEvent* event)
{
  ASSERT_TRUE(gst_harness_push_upstream_event(h_, event));
}

void VisHarness::eos()
{
  pushEvent(gst_event_new_eos());
}

std::vector<Frame> VisHarness::pull()
{
  std::vector<Frame> frames;
  while (GstBuffer* buffer = gst_harness_try_pull(h_)) {
    Frame frame;
    frame.pts = GST_BUFFER_PTS(buffer);
    frame.duration = GST_BUFFER_DURATION(buffer);
    frame.offset = GST_BUFFER_OFFSET(buffer);
    frame.bytes = gst_buffer_get_size(buffer);
    GstVideoInfo info;
    gst_video_info_set_format(&info, GST_VIDEO_FORMAT_BGRx, static_cast<guint>(width_), static_cast<guint>(height_));
    GstVideoFrame mapped;
    if (!gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ)) throw std::runtime_error("cannot map a frame");
    const auto stride = static_cast<std::size_t>(GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, 0));
    const auto* data = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped, 0));
    frame.pixels.resize(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (std::size_t row = 0; row < static_cast<std::size_t>(height_); ++row) {
      std::memcpy(frame.pixels.data() + row * static_cast<std::size_t>(width_), data + row * stride,
                  static_cast<std::size_t>(width_) * 4);
    }
    gst_video_frame_unmap(&mapped);
    gst_buffer_unref(buffer);
    frames.push_back(std::move(frame));
  }
  return frames;
}

void flushTo(VisHarness& vis, GstClockTime start)
{
  vis.pushEvent(gst_event_new_flush_start());
  vis.pushEvent(gst_event_new_flush_stop(TRUE));
  GstSegment segment;
  gst_segment_init(&segment, GST_FORMAT_TIME);
  segment.start = start;
  segment.time = start;
  segment.position = start;
  vis.pushEvent(gst_event_new_segment(&segment));
}

std::uint64_t hashPixels(const std::vector<std::uint32_t>& pixels)
{
  Fnv1a64 hash;
  hash.addWords(pixels);
  return hash.value();
}

}  // namespace trevo::test
