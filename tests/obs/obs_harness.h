// libobs headless for the trevo source's tests: a private Xvfb (started and
// stopped by the test), OBS on it through EGL (Mesa's llvmpipe), the
// trevo-obs plugin loaded from the build, a test source that emits a tone,
// and every output frame of the canvas handed back by the raw video
// callback, in BGRA at full range.
#pragma once

#include <obs.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "module/module_abi.h"
#include "tests/play/play_harness.h"

namespace trevo::test {

// The test source's id: stereo 440 Hz at half scale on the left, 660 Hz on
// the right, in blocks of 480 samples at OBS's rate, stamped on OBS's clock.
inline constexpr const char* kToneSourceId = "trevo_test_tone";

// A test video source of one colour over the whole canvas: settings
// "colour", 0xRRGGBB.
inline constexpr const char* kColourSourceId = "trevo_test_colour";

struct ObsOptions {
  int width = 320;
  int height = 180;
  std::uint32_t fpsNum = 60;
  std::uint32_t fpsDen = 1;
  // The plugin file and its data folder: the build's by default.
  std::string plugin = TREVO_OBS_PLUGIN;
  std::string data = TREVO_OBS_DATA;
};

// One output frame: width x height words, alpha cleared.
using Picture = std::vector<std::uint32_t>;

struct ObsRef {
  obs_source_t* source = nullptr;
  ObsRef() = default;
  explicit ObsRef(obs_source_t* s) : source(s) {}
  ~ObsRef() { obs_source_release(source); }
  ObsRef(const ObsRef&) = delete;
  ObsRef& operator=(const ObsRef&) = delete;
  ObsRef(ObsRef&& o) noexcept : source(o.source) { o.source = nullptr; }
  ObsRef& operator=(ObsRef&& o) noexcept
  {
    std::swap(source, o.source);
    return *this;
  }
  obs_source_t* get() const noexcept { return source; }
};

class HeadlessObs {
 public:
  // Starts Xvfb and OBS, loads the plugin, registers the tone source and
  // puts an empty scene on the output. Throws with what failed.
  explicit HeadlessObs(const std::filesystem::path& folder, const ObsOptions& options = {});
  // Shuts OBS down and stops the X server; allocationsLeft() then tells.
  ~HeadlessObs();
  HeadlessObs(const HeadlessObs&) = delete;
  HeadlessObs& operator=(const HeadlessObs&) = delete;

  obs_scene_t* scene() const noexcept { return scene_; }
  // A source of the given id and settings (a JSON object), public, named.
  ObsRef create(const char* id, const std::string& name, const std::string& json);
  // A trevo source with these settings (on top of width and height of the
  // canvas), added to the scene.
  ObsRef addTrevo(const std::string& name, const std::string& json);

  // Loads one of OBS's own plugins (obs-ffmpeg: the Media Source) from
  // where OBS Studio installs them. Throws with what failed.
  void loadObsPlugin(const std::string& name);

  // Frames from now on are kept; stop() ends that.
  void record();
  void stop();
  std::vector<Picture> frames();
  std::int64_t framesSeen() const { return seen_.load(); }

  // OBS's log lines so far that contain `text`.
  std::vector<std::string> logLines(const std::string& text);

  // Shuts down now (the destructor does it otherwise): bnum_allocs() after
  // it counts what libobs and the plugin leaked.
  void shutdown();

  const ObsOptions& options() const noexcept { return options_; }

 private:
  [[noreturn]] void fail(const std::string& what);
  static void onFrame(void* param, video_data* frame);
  static void onLog(int level, const char* format, va_list args, void* param);

  ObsOptions options_;
  std::optional<XServer> x_;
  void* display_ = nullptr;
  bool started_ = false;
  obs_scene_t* scene_ = nullptr;
  std::mutex mutex_;
  bool recording_ = false;
  std::vector<Picture> frames_;
  std::atomic<std::int64_t> seen_{0};
  std::vector<std::string> log_;
  std::ofstream logFile_;  // folder/obs.log, for a look after a failure
};

// Writes a WAV file of `seconds` of the tone source's sound (440 Hz left,
// 660 Hz right, at half scale), 16-bit stereo at 48 kHz.
void writeToneWav(const std::filesystem::path& file, int seconds);

// The records a trevo source wrote (TREVO_OBS_RECORDS), in order.
std::vector<AudioFrame> readRecords(const std::filesystem::path& file);

// The frames the shared frame pump draws from records, at the given size
// and trails (0: none), with a private instance of the module.
std::vector<Picture> replay(const std::vector<AudioFrame>& records, int width, int height, double trails = 0);

// Consecutive equal frames as one.
std::vector<Picture> distinct(const std::vector<Picture>& frames);

bool isBlack(const Picture& picture);

// True when the record's samples are all 0 (silence).
bool silent(const AudioFrame& record);

}  // namespace trevo::test
