// The trevo source: settings, the followed audio source, the module's frames
// on the canvas's ticks and their texture.
#include "host/obs/trevo_source.h"

#include <graphics/graphics.h>
#include <obs.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/common/gain_mode.h"
#include "host/common/option_values.h"
#include "host/common/unique_handle.h"
#include "host/obs/audio_taps.h"
#include "host/obs/followed_audio.h"
#include "host/pixels/light_over.h"
#include "host/plugin/plugin_session.h"
#include "host/schedule/frame_pacer.h"
#include "host/visual/look_options.h"

namespace trevo {
namespace {

constexpr int kMinSize = 16;
constexpr int kMaxSize = 8192;

// The output channel of OBS's first Desktop Audio source.
constexpr std::uint32_t kDesktopAudioChannel = 1;

template <typename... Args>
void logLine(int level, const char* format, Args... args)
{
  blog(level, (std::string("[trevo] ") + format).c_str(), args...);
}

struct SourceSettings {
  std::string audioSource;
  int width = kDefaultWidth;
  int height = kDefaultHeight;
  std::optional<FrameRate> animation = FrameRate{30, 1};
  bool lightOver = false;
  // The module, gain (auto, track and follow all follow: live audio has no
  // end) and trails; the rate is the pacer's.
  PluginSettings session;
};

using SourceRef = UniqueHandle<obs_source_t, obs_source_release>;

class TrevoSource {
 public:
  explicit TrevoSource(obs_source_t* self) : self_(self), left_(kRecordSamples), right_(kRecordSamples) {}

  ~TrevoSource()
  {
    unfollow();
    if (texture_ != nullptr) {
      obs_enter_graphics();
      gs_texture_destroy(texture_);
      obs_leave_graphics();
    }
  }

  TrevoSource(const TrevoSource&) = delete;
  TrevoSource& operator=(const TrevoSource&) = delete;

  void update(obs_data_t* data)
  {
    const SourceSettings old = settings_;
    const bool running = session_ || failed_;
    settings_ = read(data, running ? &old : nullptr);
    if ((!session_ && !failed_) || old.session.module != settings_.session.module ||
        old.session.gain != settings_.session.gain) {
      load();
    }
    if (!pacer_ || old.animation != settings_.animation) restartPacer();
    width_ = static_cast<std::uint32_t>(settings_.width);
    height_ = static_cast<std::uint32_t>(settings_.height);
    if (session_) {
      session_->setTrails(settings_.session.trails);
      if (session_->canvas().width() != settings_.width || session_->canvas().height() != settings_.height) {
        session_->resize(settings_.width, settings_.height);
        dirty_ = true;
      }
    }
    if (old.audioSource != settings_.audioSource) unfollow();
  }

  void tick()
  {
    follow();
    obs_video_info video{};
    if (!obs_get_video_info(&video) || video.fps_num == 0 || video.fps_den == 0) return;
    const FrameRate canvas{video.fps_num, video.fps_den};
    if (!pacer_ || pacer_->canvas() != canvas) restartPacer(canvas);
    // Hidden, the module rests (no render calls, no records) and takes up
    // from where it was when shown again.
    if (!session_ || !obs_source_showing(self_)) {
      restartPacer(canvas);
      return;
    }
    const PacedFrames frames = pacer_->advance(obs_get_video_frame_time());
    try {
      for (int i = 0; i < frames.count; ++i) draw(pacer_->frameTime(frames.first + i));
    } catch (const std::exception& e) {
      logLine(LOG_ERROR, "source \"%s\": %s", obs_source_get_name(self_), e.what());
      session_.reset();
      failed_ = true;
    }
  }

  void render(gs_effect_t* effect)
  {
    if (!session_ || session_->canvas().empty()) return;
    const bool alpha = settings_.lightOver;
    const auto width = static_cast<std::uint32_t>(settings_.width);
    const auto height = static_cast<std::uint32_t>(settings_.height);
    if (texture_ == nullptr || gs_texture_get_width(texture_) != width || gs_texture_get_height(texture_) != height ||
        textureAlpha_ != alpha) {
      if (texture_ != nullptr) gs_texture_destroy(texture_);
      texture_ = gs_texture_create(width, height, alpha ? GS_BGRA : GS_BGRX, 1, nullptr, GS_DYNAMIC);
      textureAlpha_ = alpha;
      dirty_ = true;
      if (texture_ == nullptr) return;
    }
    if (dirty_) upload();
    gs_blend_state_push();
    // Premultiplied: the light adds to what lies below, black leaves it be.
    if (alpha) gs_blend_function(GS_BLEND_ONE, GS_BLEND_INVSRCALPHA);
    gs_effect_set_texture(gs_effect_get_param_by_name(effect, "image"), texture_);
    gs_draw_sprite(texture_, 0, width, height);
    gs_blend_state_pop();
  }

  // OBS asks for the size from any thread (the user interface lays out the
  // scene with it).
  std::uint32_t width() const { return width_.load(); }
  std::uint32_t height() const { return height_.load(); }

  static void defaults(obs_data_t* data)
  {
    obs_data_set_default_string(data, key::kAudioSource, "");
    obs_data_set_default_int(data, key::kWidth, kDefaultWidth);
    obs_data_set_default_int(data, key::kHeight, kDefaultHeight);
    obs_data_set_default_string(data, key::kAnimationRate, kFpsOption.defaultText);
    obs_data_set_default_double(data, key::kTrails, 0);
    obs_data_set_default_string(data, key::kGain, kGainOption.defaultText);
    obs_data_set_default_bool(data, key::kLightOver, false);
    obs_data_set_default_string(data, key::kModule, "");
  }

  // The properties of a source, or of none (OBS asks for the id's too).
  static obs_properties_t* properties(const TrevoSource* self)
  {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* list = obs_properties_add_list(props, key::kAudioSource, obs_module_text("AudioSource"),
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    const auto sources = audioSources();
    for (const auto& [label, value] : sources) obs_property_list_add_string(list, label.c_str(), value.c_str());
    // A followed source that is away (removed, renamed, in another scene
    // collection) stays chosen, shown as missing, as OBS shows a device
    // that is not plugged in: OK keeps it, and it is followed when back.
    const std::string followed = self != nullptr ? self->settings_.audioSource : std::string();
    if (!followed.empty() &&
        std::none_of(sources.begin(), sources.end(), [&](const auto& item) { return item.second == followed; })) {
      std::string label = obs_module_text("MissingSource");
      if (const auto at = label.find("%1"); at != std::string::npos) label.replace(at, 2, followed);
      obs_property_list_insert_string(list, 1, label.c_str(), followed.c_str());
      obs_property_list_item_disable(list, 1, true);
    }
    obs_properties_add_int(props, key::kWidth, obs_module_text("Width"), kMinSize, kMaxSize, 2);
    obs_properties_add_int(props, key::kHeight, obs_module_text("Height"), kMinSize, kMaxSize, 2);
    obs_property_t* rate = obs_properties_add_list(props, key::kAnimationRate, obs_module_text("AnimationRate"),
                                                   OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    for (const char* r : {"30", "24", "25", "50", "60"}) obs_property_list_add_string(rate, r, r);
    obs_property_list_add_string(rate, obs_module_text("EveryCanvasFrame"), kEveryCanvasFrame);
    // The same words as trevo's options, as tooltips.
    const auto help = [](obs_property_t* property, const LookOption& option) {
      obs_property_set_long_description(property, oneLine(option.help).c_str());
    };
    help(obs_properties_add_float_slider(props, key::kTrails, obs_module_text("Trails"), 0, 0.99, 0.01), kTrailsOption);
    help(obs_properties_add_text(props, key::kGain, obs_module_text("Gain"), OBS_TEXT_DEFAULT), kLiveGainOption);
    obs_properties_add_bool(props, key::kLightOver, obs_module_text("LightOver"));
    obs_properties_add_path(props, key::kModule, obs_module_text("Module"), OBS_PATH_FILE,
                            (std::string(obs_module_text("ModuleFilter")) + " (*.svp);;* (*)").c_str(), nullptr);
    return props;
  }

 private:
  // The settings as OBS holds them. While a field is being edited OBS
  // updates on every keystroke: with the settings in use (`old`), a gain
  // that does not parse and a module that names no file yet leave theirs
  // as they are, so the animation goes on until the value is complete.
  SourceSettings read(obs_data_t* data, const SourceSettings* old) const
  {
    SourceSettings s;
    s.audioSource = obs_data_get_string(data, key::kAudioSource);
    s.width = static_cast<int>(std::clamp<long long>(obs_data_get_int(data, key::kWidth), kMinSize, kMaxSize));
    s.height = static_cast<int>(std::clamp<long long>(obs_data_get_int(data, key::kHeight), kMinSize, kMaxSize));
    const std::string rate = obs_data_get_string(data, key::kAnimationRate);
    const char* name = obs_source_get_name(self_);
    if (rate == kEveryCanvasFrame) {
      s.animation.reset();
    } else {
      try {
        s.animation = parseFrameRate(rate);
      } catch (const std::exception& e) {
        logLine(LOG_WARNING, "source \"%s\": animation rate \"%s\": %s; using 30", name, rate.c_str(), e.what());
      }
    }
    const double trails = obs_data_get_double(data, key::kTrails);
    try {
      s.session.trails = trailsSetting(trails);
    } catch (const std::exception& e) {
      logLine(LOG_WARNING, "source \"%s\": %s; using none", name, e.what());
    }
    const std::string gain = obs_data_get_string(data, key::kGain);
    // As every host reads --gain: a live source never knows a whole track,
    // so auto and track follow, as follow does.
    try {
      LookOptions look;
      look.gain = parseGainMode(gain);
      checkLook(look);
      s.session.gain = look.gain;
    } catch (const std::exception& e) {
      if (old != nullptr) {
        s.session.gain = old->session.gain;
      } else {
        logLine(LOG_WARNING, "source \"%s\": gain \"%s\": %s; using auto", name, gain.c_str(), e.what());
      }
    }
    s.lightOver = obs_data_get_bool(data, key::kLightOver);
    s.session.module = obs_data_get_string(data, key::kModule);
    std::error_code ec;
    if (old != nullptr && !s.session.module.empty() && !std::filesystem::is_regular_file(s.session.module, ec))
      s.session.module = old->session.module;
    s.session.moduleSetting = "the source's Module setting";
    s.session.programsFromPlugin = TREVO_PROGRAMS_FROM_PLUGIN;
    return s;
  }

  // Every trevo source animates on its own (the session's private image of
  // the module). A new session starts from black.
  void load()
  {
    session_.reset();
    failed_ = false;
    try {
      PluginSettings s = settings_.session;
      s.rate = pacer_ ? pacer_->rate() : FrameRate{30, 1};
      session_.emplace(s);
    } catch (const std::exception& e) {
      logLine(LOG_ERROR, "source \"%s\": %s", obs_source_get_name(self_), e.what());
      failed_ = true;
      return;
    }
    session_->resize(settings_.width, settings_.height);
    dirty_ = true;
    // OBS has no place for a setting of this kind: the records of every
    // source go to a folder named in the environment, a file per source.
    if (const char* folder = std::getenv(kRecordsVariable); folder != nullptr && *folder != '\0') {
      std::string name = obs_source_get_name(self_);
      std::replace(name.begin(), name.end(), '/', '_');
      try {
        session_->writeRecords(std::filesystem::path(folder) / (name + ".records"));
      } catch (const std::exception& e) {
        logLine(LOG_WARNING, "%s", e.what());
      }
    }
  }

  void restartPacer(std::optional<FrameRate> canvas = std::nullopt)
  {
    const FrameRate rate = canvas.value_or(pacer_ ? pacer_->canvas() : FrameRate{30, 1});
    pacer_.emplace(rate, settings_.animation);
    if (session_) session_->setRate(pacer_->rate());
  }

  void draw(ObsTime time)
  {
    if (audio_) {
      audio_->newest(time, left_, right_);
    } else {
      std::fill(left_.begin(), left_.end(), 0.0f);
      std::fill(right_.begin(), right_.end(), 0.0f);
    }
    session_->draw(left_, right_);
    dirty_ = true;
  }

  void upload()
  {
    if (!textureAlpha_) {
      gs_texture_set_image(texture_, reinterpret_cast<const std::uint8_t*>(session_->canvas().pixels()),
                           static_cast<std::uint32_t>(settings_.width) * 4, false);
    } else {
      std::uint8_t* to = nullptr;
      std::uint32_t linesize = 0;
      if (!gs_texture_map(texture_, &to, &linesize)) return;
      lightOverRows(session_->canvas().pixels(), settings_.width, settings_.height, settings_.width, to, linesize);
      gs_texture_unmap(texture_);
    }
    dirty_ = false;
  }

  // The source the settings name, if it is there and has audio: "" is the
  // Desktop Audio channel.
  SourceRef wanted() const
  {
    SourceRef source(settings_.audioSource.empty() ? obs_get_output_source(kDesktopAudioChannel)
                                                   : obs_get_source_by_name(settings_.audioSource.c_str()));
    if (!source || source.get() == self_ || obs_source_removed(source.get()) ||
        (obs_source_get_output_flags(source.get()) & OBS_SOURCE_AUDIO) == 0) {
      return {};
    }
    return source;
  }

  // Follows the wanted source, or stops following one that went away, was
  // renamed or is no longer wanted: its audio then reads as silence.
  void follow()
  {
    SourceRef want = wanted();
    SourceRef current(followed_ != nullptr ? obs_weak_source_get_source(followed_) : nullptr);
    if (want.get() == current.get() && (want || followed_ == nullptr)) return;
    unfollow();
    if (!want) return;
    followed_ = obs_source_get_weak_source(want.get());
    audio_ = followAudio(want.get());
  }

  void unfollow()
  {
    stopFollowing(audio_);
    obs_weak_source_release(followed_);
    followed_ = nullptr;
  }

  // The audio sources to pick from: Desktop Audio first, then every other
  // source with audio by name.
  static std::vector<std::pair<std::string, std::string>> audioSources()
  {
    std::vector<std::pair<std::string, std::string>> list{{obs_module_text("DesktopAudio"), ""}};
    const auto add = [&](obs_source_t* source) {
      if ((obs_source_get_output_flags(source) & OBS_SOURCE_AUDIO) == 0) return;
      const std::string name = obs_source_get_name(source);
      if (std::none_of(list.begin() + 1, list.end(), [&](const auto& item) { return item.second == name; }))
        list.emplace_back(name, name);
    };
    for (std::uint32_t channel = 0; channel < MAX_CHANNELS; ++channel) {
      if (SourceRef source{obs_get_output_source(channel)}) add(source.get());
    }
    obs_enum_sources(
        [](void* param, obs_source_t* source) {
          (*static_cast<decltype(add)*>(param))(source);
          return true;
        },
        const_cast<void*>(static_cast<const void*>(&add)));
    return list;
  }

  obs_source_t* self_;
  SourceSettings settings_;
  std::atomic<std::uint32_t> width_ = 0, height_ = 0;
  std::optional<PluginSession> session_;
  bool failed_ = false;  // the module did not load: logged once, nothing drawn
  std::optional<FramePacer> pacer_;
  std::shared_ptr<FollowedAudio> audio_;  // none: silence
  obs_weak_source_t* followed_ = nullptr;
  std::vector<float> left_, right_;
  bool dirty_ = true;
  gs_texture_t* texture_ = nullptr;
  bool textureAlpha_ = false;
};

TrevoSource& of(void* data)
{
  return *static_cast<TrevoSource*>(data);
}

}  // namespace

void registerTrevoSource()
{
  obs_source_info info{};
  info.id = kTrevoSourceId;
  info.type = OBS_SOURCE_TYPE_INPUT;
  info.output_flags = OBS_SOURCE_VIDEO;
  info.get_name = [](void*) { return obs_module_text("Trevo"); };
  info.create = [](obs_data_t* settings, obs_source_t* source) -> void* {
    try {
      auto self = std::make_unique<TrevoSource>(source);
      self->update(settings);
      return self.release();
    } catch (const std::exception& e) {
      logLine(LOG_ERROR, "source \"%s\": %s", obs_source_get_name(source), e.what());
      return nullptr;
    }
  };
  info.destroy = [](void* data) { delete &of(data); };
  info.update = [](void* data, obs_data_t* settings) { of(data).update(settings); };
  info.get_defaults = &TrevoSource::defaults;
  info.get_properties = [](void* data) { return TrevoSource::properties(static_cast<const TrevoSource*>(data)); };
  info.video_tick = [](void* data, float) { of(data).tick(); };
  info.video_render = [](void* data, gs_effect_t* effect) { of(data).render(effect); };
  info.get_width = [](void* data) { return of(data).width(); };
  info.get_height = [](void* data) { return of(data).height(); };
  obs_register_source(&info);
}

}  // namespace trevo
