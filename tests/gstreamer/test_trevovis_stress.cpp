// trevovis in real pipelines of GStreamer's own elements, under load: taken
// from NULL to PLAYING and back 500 times, flushing seeks every 100 ms
// while it plays, and eight of it in one pipeline behind a tee. In the
// sanitizer build these run under AddressSanitizer and LeakSanitizer.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <unistd.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/gstreamer/trevovis.h"

namespace trevo::test {
namespace {

using namespace std::chrono_literals;

gboolean initPlugin(GstPlugin* plugin)
{
  return registerTrevoVis(plugin);
}

// GStreamer with the two system plugins the pipelines need (audiotestsrc;
// tee, queue and fakesink), found through a scratch folder so that no other
// plugin is loaded, their registry there too, and ours registered
// statically.
class GstEnvironment : public ::testing::Environment {
 public:
  void SetUp() override
  {
    const auto folder = std::filesystem::temp_directory_path() / ("trevovis-stress-" + std::to_string(getpid()));
    const auto plugins = folder / "plugins";
    std::filesystem::create_directories(plugins);
    registry_ = folder;
    for (const char* plugin : {"libgstcoreelements.so", "libgstaudiotestsrc.so"}) {
      std::filesystem::create_symlink(std::filesystem::path(TREVO_GST_PLUGINS_DIR) / plugin, plugins / plugin);
    }
    setenv("GST_PLUGIN_SYSTEM_PATH_1_0", plugins.c_str(), 1);
    unsetenv("GST_PLUGIN_PATH_1_0");
    unsetenv("GST_PLUGIN_PATH");
    setenv("GST_REGISTRY", (folder / "registry.bin").c_str(), 1);
    setenv("GST_REGISTRY_FORK", "no", 1);
    setenv("TREVO_MODULE", TREVO_REAL_MODULE, 1);
    gst_init(nullptr, nullptr);
    if (!gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "trevo", "trevo visualiser", initPlugin,
                                    "test", "unknown", "trevo", "trevo", "trevo")) {
      throw std::runtime_error("cannot register the trevo plugin");
    }
  }
  void TearDown() override
  {
    gst_deinit();
    std::error_code ec;
    std::filesystem::remove_all(registry_, ec);
  }

 private:
  std::filesystem::path registry_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new GstEnvironment);

// A pipeline from gst-launch syntax, unreffed when it goes.
class Pipeline {
 public:
  explicit Pipeline(const std::string& description)
  {
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(description.c_str(), &error);
    if (error != nullptr) {
      const std::string message = error->message;
      g_error_free(error);
      if (pipeline_ != nullptr) gst_object_unref(pipeline_);
      throw std::runtime_error(description + ": " + message);
    }
  }
  ~Pipeline()
  {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  GstElement* get() const { return pipeline_; }
  GstElement* byName(const char* name) const { return gst_bin_get_by_name(GST_BIN(pipeline_), name); }

  // Sets the state and waits for it; false when it fails or takes too long.
  bool setState(GstState state, GstClockTime timeout = 10 * GST_SECOND)
  {
    if (gst_element_set_state(pipeline_, state) == GST_STATE_CHANGE_FAILURE) return false;
    GstState now = GST_STATE_VOID_PENDING;
    return gst_element_get_state(pipeline_, &now, nullptr, timeout) != GST_STATE_CHANGE_FAILURE && now == state;
  }

  // The first error on the bus so far, or "".
  std::string error()
  {
    GstBus* bus = gst_element_get_bus(pipeline_);
    std::string text;
    while (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      if (text.empty() && error != nullptr) text = error->message;
      if (error != nullptr) g_error_free(error);
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    return text;
  }

  // Waits for the end of the stream; false on an error or a timeout.
  bool waitForEnd(GstClockTime timeout)
  {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ended = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message != nullptr) gst_message_unref(message);
    gst_object_unref(bus);
    return ended;
  }

 private:
  GstElement* pipeline_ = nullptr;
};

// Counts the frames that reach a fakesink, and its prerolls (the first
// frame each time the pipeline starts).
struct FrameCounter {
  std::atomic<int> frames{0};
  std::atomic<int> prerolls{0};

  void attach(GstElement* sink)
  {
    g_object_set(sink, "signal-handoffs", TRUE, nullptr);
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer self) {
                       ++static_cast<FrameCounter*>(self)->frames;
                     }),
                     this);
    g_signal_connect(sink, "preroll-handoff", G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer self) {
                       ++static_cast<FrameCounter*>(self)->prerolls;
                     }),
                     this);
    gst_object_unref(sink);
  }
};

constexpr const char* kCaps = "video/x-raw,width=64,height=48,framerate=25/1";

TEST(TrevovisStress, FiveHundredTimesFromNullToPlayingAndBack)
{
  Pipeline pipeline(std::string("audiotestsrc wave=sine ! trevovis ! ") + kCaps + " ! fakesink name=sink sync=false");
  FrameCounter counter;
  counter.attach(pipeline.byName("sink"));
  for (int i = 0; i < 500; ++i) {
    ASSERT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << "round " << i << ": " << pipeline.error();
    ASSERT_TRUE(pipeline.setState(GST_STATE_NULL)) << "round " << i << ": " << pipeline.error();
  }
  EXPECT_EQ(pipeline.error(), "");
  // Each start drew a frame for the sink to preroll with.
  EXPECT_GE(counter.prerolls.load(), 500);
}

TEST(TrevovisStress, FlushingSeeksEveryTenthOfASecondWhilePlaying)
{
  Pipeline pipeline(std::string("audiotestsrc wave=ticks ! trevovis ! ") + kCaps + " ! fakesink name=sink sync=true");
  FrameCounter counter;
  counter.attach(pipeline.byName("sink"));
  ASSERT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << pipeline.error();
  for (int i = 0; i < 30; ++i) {
    std::this_thread::sleep_for(100ms);
    const gint64 to = static_cast<gint64>((i * 7) % 20) * GST_SECOND / 2;
    ASSERT_TRUE(gst_element_seek_simple(pipeline.get(), GST_FORMAT_TIME,
                                        static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), to))
        << "seek " << i;
  }
  // Frames still come after the last seek.
  const int before = counter.frames.load();
  for (int i = 0; i < 200 && counter.frames.load() < before + 5; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(counter.frames.load(), before + 5) << "no frames after the seeks";
  EXPECT_EQ(pipeline.error(), "");
  ASSERT_TRUE(pipeline.setState(GST_STATE_NULL));
}

TEST(TrevovisStress, EightInOnePipeline)
{
  std::string description = "audiotestsrc num-buffers=100 ! tee name=t";
  for (int i = 0; i < 8; ++i) {
    description +=
        " t. ! queue ! trevovis ! " + std::string(kCaps) + " ! fakesink sync=false name=sink" + std::to_string(i);
  }
  Pipeline pipeline(description);
  std::vector<FrameCounter> counters(8);
  for (int i = 0; i < 8; ++i)
    counters[static_cast<std::size_t>(i)].attach(pipeline.byName(("sink" + std::to_string(i)).c_str()));
  ASSERT_TRUE(pipeline.setState(GST_STATE_PLAYING)) << pipeline.error();
  ASSERT_TRUE(pipeline.waitForEnd(60 * GST_SECOND)) << pipeline.error();
  // 100 buffers of 1024 samples at 44.1 kHz: 2.32 s, 59 frames at 25 fps.
  for (const FrameCounter& counter : counters) EXPECT_EQ(counter.frames.load(), 59);
}

}  // namespace
}  // namespace trevo::test
