// libobs headless, the tone source and the replay of records.
#include "tests/obs/obs_harness.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <graphics/vec4.h>
#include <obs-nix-platform.h>
#include <util/platform.h>

#include <cmath>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "host/visual/loaded_visualiser.h"

namespace trevo::test {
namespace {

// The tone source: a thread that outputs blocks on OBS's clock, as a
// capture device would.
class Tone {
 public:
  explicit Tone(obs_source_t* self) : self_(self), thread_([this] { run(); }) {}
  ~Tone()
  {
    stop_ = true;
    thread_.join();
  }
  Tone(const Tone&) = delete;
  Tone& operator=(const Tone&) = delete;

 private:
  void run()
  {
    constexpr std::uint32_t kBlock = 480;
    const std::uint32_t rate = 48000;
    std::vector<float> left(kBlock), right(kBlock);
    const std::uint64_t start = os_gettime_ns();
    for (std::uint64_t block = 0; !stop_; ++block) {
      const std::uint64_t first = block * kBlock;
      for (std::uint32_t i = 0; i < kBlock; ++i) {
        const double t = static_cast<double>(first + i) / rate;
        left[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t));
        right[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 660 * t));
      }
      obs_source_audio audio{};
      audio.data[0] = reinterpret_cast<const std::uint8_t*>(left.data());
      audio.data[1] = reinterpret_cast<const std::uint8_t*>(right.data());
      audio.frames = kBlock;
      audio.speakers = SPEAKERS_STEREO;
      audio.format = AUDIO_FORMAT_FLOAT_PLANAR;
      audio.samples_per_sec = rate;
      audio.timestamp = start + first * 1'000'000'000ULL / rate;
      obs_source_output_audio(self_, &audio);
      os_sleepto_ns(start + (first + kBlock) * 1'000'000'000ULL / rate);
    }
  }

  obs_source_t* self_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// OBS's OpenGL module and Mesa's driver keep allocations in their globals
// until they are unloaded at shutdown, which the leak check at exit would
// count as lost; kept mapped, they are seen as what they are. The plugin
// too, so that a leak of ours is reported with its place in the code.
void keepResident()
{
  for (const char* library : {TREVO_OBS_OPENGL, TREVO_MESA_SWRAST, TREVO_OBS_PLUGIN}) {
    if (*library != '\0') dlopen(library, RTLD_NOW | RTLD_NODELETE);
  }
}

struct Colour {
  std::uint32_t rgb = 0;
};

void registerColour()
{
  obs_source_info info{};
  info.id = kColourSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO | OBS_SOURCE_CUSTOM_DRAW;
  info.get_name = [](void*) { return "test colour"; };
  info.create = [](obs_data_t* settings, obs_source_t*) -> void* {
    return new Colour{static_cast<std::uint32_t>(obs_data_get_int(settings, "colour"))};
  };
  info.destroy = [](void* data) { delete static_cast<Colour*>(data); };
  info.get_width = [](void*) {
    obs_video_info video{};
    obs_get_video_info(&video);
    return video.base_width;
  };
  info.get_height = [](void*) {
    obs_video_info video{};
    obs_get_video_info(&video);
    return video.base_height;
  };
  info.video_render = [](void* data, gs_effect_t*) {
    const std::uint32_t rgb = static_cast<Colour*>(data)->rgb;
    // vec4_from_rgba reads 0xAABBGGRR.
    const std::uint32_t abgr = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    vec4 colour;
    vec4_from_rgba(&colour, abgr);
    gs_effect_t* solid = obs_get_base_effect(OBS_EFFECT_SOLID);
    gs_effect_set_vec4(gs_effect_get_param_by_name(solid, "color"), &colour);
    obs_video_info video{};
    obs_get_video_info(&video);
    while (gs_effect_loop(solid, "Solid")) gs_draw_sprite(nullptr, 0, video.base_width, video.base_height);
  };
  obs_register_source(&info);
}

void registerTone()
{
  obs_source_info info{};
  info.id = kToneSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_AUDIO;
  info.get_name = [](void*) { return "test tone"; };
  info.create = [](obs_data_t*, obs_source_t* source) -> void* { return new Tone(source); };
  info.destroy = [](void* data) { delete static_cast<Tone*>(data); };
  obs_register_source(&info);
}

}  // namespace

HeadlessObs::HeadlessObs(const std::filesystem::path& folder, const ObsOptions& options) : options_(options)
{
  std::filesystem::create_directories(folder);
  logFile_.open(folder / "obs.log");
  x_.emplace(640, 480, folder);
  base_set_log_handler(&HeadlessObs::onLog, this);
  // The plugin of a build, not installed, needs its module named.
  setenv("TREVO_MODULE", TREVO_REAL_MODULE, 1);
  // OBS opens the display again by name for its hotkeys.
  setenv("DISPLAY", x_->display().c_str(), 1);
  display_ = XOpenDisplay(x_->display().c_str());
  if (display_ == nullptr) throw std::runtime_error("cannot open the display " + x_->display());
  keepResident();
  obs_set_nix_platform(OBS_NIX_PLATFORM_X11_EGL);
  obs_set_nix_platform_display(display_);
  if (!obs_startup("en-US", nullptr, nullptr)) fail("obs_startup failed");
  started_ = true;

  obs_video_info video{};
  video.graphics_module = "libobs-opengl";
  video.fps_num = options.fpsNum;
  video.fps_den = options.fpsDen;
  video.base_width = video.output_width = static_cast<std::uint32_t>(options.width);
  video.base_height = video.output_height = static_cast<std::uint32_t>(options.height);
  video.output_format = VIDEO_FORMAT_BGRA;
  video.gpu_conversion = true;
  video.colorspace = VIDEO_CS_SRGB;
  video.range = VIDEO_RANGE_FULL;
  video.scale_type = OBS_SCALE_POINT;
  if (const int rc = obs_reset_video(&video); rc != OBS_VIDEO_SUCCESS)
    fail("obs_reset_video failed (" + std::to_string(rc) + ")");
  const obs_audio_info audio{48000, SPEAKERS_STEREO};
  if (!obs_reset_audio(&audio)) throw std::runtime_error("obs_reset_audio failed");

  registerTone();
  registerColour();
  obs_module_t* plugin = nullptr;
  if (const int rc = obs_open_module(&plugin, options.plugin.c_str(), options.data.c_str()); rc != MODULE_SUCCESS)
    fail("cannot open " + options.plugin + " (" + std::to_string(rc) + ")");
  if (!obs_init_module(plugin)) throw std::runtime_error("obs_init_module failed");

  scene_ = obs_scene_create("scene");
  obs_set_output_source(0, obs_scene_get_source(scene_));
  obs_add_raw_video_callback(nullptr, &HeadlessObs::onFrame, this);
}

void HeadlessObs::loadObsPlugin(const std::string& name)
{
  const std::filesystem::path libdir = TREVO_OBS_LIBDIR;
  const auto file = libdir / "obs-plugins" / (name + ".so");
  const auto data = libdir.parent_path().parent_path() / "share" / "obs" / "obs-plugins" / name;
  if (!std::filesystem::exists(file)) fail(file.string() + " is not there (scripts/install-deps brings obs-studio)");
  obs_module_t* plugin = nullptr;
  if (const int rc = obs_open_module(&plugin, file.c_str(), data.c_str()); rc != MODULE_SUCCESS)
    fail("cannot open " + file.string() + " (" + std::to_string(rc) + ")");
  if (!obs_init_module(plugin)) fail("obs_init_module failed for " + name);
}

void HeadlessObs::fail(const std::string& what)
{
  std::string text = what + "; OBS said:";
  {
    const std::lock_guard lock(mutex_);
    for (const auto& line : log_) text += "\n  " + line;
  }
  throw std::runtime_error(text);
}

HeadlessObs::~HeadlessObs()
{
  shutdown();
}

void HeadlessObs::shutdown()
{
  if (started_) {
    obs_remove_raw_video_callback(&HeadlessObs::onFrame, this);
    obs_set_output_source(0, nullptr);
    obs_scene_release(scene_);
    scene_ = nullptr;
    obs_shutdown();
    started_ = false;
  }
  if (display_ != nullptr) {
    XCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
  }
  base_set_log_handler(nullptr, nullptr);
  x_.reset();
}

ObsRef HeadlessObs::create(const char* id, const std::string& name, const std::string& json)
{
  obs_data_t* settings = obs_data_create_from_json(json.c_str());
  ObsRef source(obs_source_create(id, name.c_str(), settings, nullptr));
  obs_data_release(settings);
  if (source.get() == nullptr) throw std::runtime_error("cannot create " + name);
  return source;
}

ObsRef HeadlessObs::addTrevo(const std::string& name, const std::string& json)
{
  obs_data_t* settings = obs_data_create_from_json(json.c_str());
  if (!obs_data_has_user_value(settings, "width")) obs_data_set_int(settings, "width", options_.width);
  if (!obs_data_has_user_value(settings, "height")) obs_data_set_int(settings, "height", options_.height);
  ObsRef source(obs_source_create("trevo", name.c_str(), settings, nullptr));
  obs_data_release(settings);
  if (source.get() == nullptr) throw std::runtime_error("cannot create " + name);
  obs_scene_add(scene_, source.get());
  return source;
}

void HeadlessObs::record()
{
  const std::lock_guard lock(mutex_);
  recording_ = true;
}

void HeadlessObs::stop()
{
  const std::lock_guard lock(mutex_);
  recording_ = false;
}

std::vector<Picture> HeadlessObs::frames()
{
  const std::lock_guard lock(mutex_);
  return frames_;
}

void HeadlessObs::onFrame(void* param, video_data* frame)
{
  auto& self = *static_cast<HeadlessObs*>(param);
  ++self.seen_;
  const std::lock_guard lock(self.mutex_);
  if (!self.recording_) return;
  const auto width = static_cast<std::size_t>(self.options_.width);
  Picture picture(width * static_cast<std::size_t>(self.options_.height));
  for (int y = 0; y < self.options_.height; ++y) {
    std::memcpy(picture.data() + static_cast<std::size_t>(y) * width,
                frame->data[0] + static_cast<std::size_t>(y) * frame->linesize[0], width * 4);
  }
  for (auto& p : picture) p &= 0x00FFFFFF;
  self.frames_.push_back(std::move(picture));
}

void HeadlessObs::onLog(int, const char* format, va_list args, void* param)
{
  char line[4096];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(line, sizeof line, format, copy);
  va_end(copy);
  auto& self = *static_cast<HeadlessObs*>(param);
  const std::lock_guard lock(self.mutex_);
  self.log_.emplace_back(line);
  self.logFile_ << line << std::endl;
}

std::vector<std::string> HeadlessObs::logLines(const std::string& text)
{
  const std::lock_guard lock(mutex_);
  std::vector<std::string> found;
  for (const auto& line : log_)
    if (line.find(text) != std::string::npos) found.push_back(line);
  return found;
}

void writeToneWav(const std::filesystem::path& file, int seconds)
{
  constexpr std::uint32_t kRate = 48000;
  const std::uint32_t frames = kRate * static_cast<std::uint32_t>(seconds);
  std::vector<std::int16_t> samples(2 * static_cast<std::size_t>(frames));
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    samples[2 * i] = static_cast<std::int16_t>(std::lround(16383 * std::sin(2 * M_PI * 440 * t)));
    samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(16383 * std::sin(2 * M_PI * 660 * t)));
  }
  std::ofstream out(file, std::ios::binary);
  const auto word = [&](std::uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) out.put(static_cast<char>((v >> (8 * b)) & 0xFF));
  };
  const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  word(36 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  word(16, 4);
  word(1, 2);  // PCM
  word(2, 2);
  word(kRate, 4);
  word(kRate * 4, 4);
  word(4, 2);
  word(16, 2);
  out.write("data", 4);
  word(dataBytes, 4);
  for (const auto s : samples) word(static_cast<std::uint16_t>(s), 2);
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::vector<AudioFrame> readRecords(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::vector<AudioFrame> records;
  AudioFrame record{};
  while (in.read(reinterpret_cast<char*>(&record), sizeof record)) records.push_back(record);
  return records;
}

std::vector<Picture> replay(const std::vector<AudioFrame>& records, int width, int height, double trails)
{
  VisualiserSettings settings;
  if (trails > 0) settings.trails = static_cast<float>(trails);
  LoadedVisualiser pump({TREVO_REAL_MODULE, ModuleInstance::Private}, settings);
  Picture pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  std::vector<Picture> frames;
  for (const auto& record : records) {
    pump.replay(pixels.data(), width, height, width, record);
    frames.push_back(pixels);
    for (auto& p : frames.back()) p &= 0x00FFFFFF;
  }
  return frames;
}

std::vector<Picture> distinct(const std::vector<Picture>& frames)
{
  std::vector<Picture> out;
  for (const auto& f : frames)
    if (out.empty() || out.back() != f) out.push_back(f);
  return out;
}

bool isBlack(const Picture& picture)
{
  for (const auto p : picture)
    if (p != 0) return false;
  return true;
}

bool silent(const AudioFrame& record)
{
  for (const auto& channel : record.samples)
    for (const auto s : channel)
      if (s != 0) return false;
  return true;
}

}  // namespace trevo::test
