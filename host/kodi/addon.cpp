// visualization.trevo: trevo as a Kodi 20 music visualisation. Kodi creates
// the add-on (TrevoAddon) and, from it, one visualisation instance
// (TrevoVisualisation) each time the visualisation is shown; the two are
// separate classes, as Kodi creates an instance only from an add-on base
// that is not itself the instance. Audio chunks arrive on Kodi's audio
// thread and go onto the frame grid (playback_frames.h); Render, on the GUI
// thread, draws the frames that have come due into a canvas of the module's
// own, uploads it as a texture and draws it as a quad over the whole
// visualisation.
#include <kodi/addon-instance/Visualization.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/common/option_values.h"
#include "host/kodi/addon_look.h"
#include "host/kodi/frame_dump.h"
#include "host/kodi/frame_quad.h"
#include "host/kodi/playback_frames.h"
#include "host/plugin/plugin_session.h"

namespace trevo {
namespace {

std::int64_t steadyNanos()
{
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// One line for Kodi's log (Kodi puts "AddOnLog: visualization.trevo: " before it).
void logLine(ADDON_LOG level, const std::string& line)
{
  kodi::Log(level, "%s", line.c_str());
}

class TrevoVisualisation final : public kodi::addon::CInstanceVisualization {
 public:
  explicit TrevoVisualisation(const kodi::addon::IInstanceInfo& instance)
      : CInstanceVisualization(instance), dump_(FrameDump::fromEnvironment())
  {
    if (!dump_.error().empty()) logLine(ADDON_LOG_ERROR, dump_.error());
    width_ = std::clamp(Width(), 16, kMaxDimension);
    height_ = std::clamp(Height(), 16, kMaxDimension);

    AddonSettings settings;
    settings.fps = kodi::addon::GetSettingString("fps", settings.fps);
    settings.trails = kodi::addon::GetSettingFloat("trails", 0);
    settings.gain = kodi::addon::GetSettingString("gain", settings.gain);
    settings.module = kodi::addon::GetSettingString("module", "");
    std::vector<std::string> problems;
    look_ = readLook(settings, problems);
    for (const std::string& problem : problems) logLine(ADDON_LOG_ERROR, problem);

    try {
      PluginSettings config;
      config.module = look_.module;
      config.moduleSetting = "the module setting";
      config.programsFromPlugin = TREVO_PROGRAMS_FROM_PLUGIN;
      config.gain = look_.gain;
      config.trails = look_.trails;
      config.rate = look_.rate;
      session_.emplace(config);
      session_->resize(width_, height_);
      logLine(ADDON_LOG_DEBUG, "loaded " + session_->module().string() + " (" +
                                   std::string(session_->visualiser().module().displayName()) + "), " +
                                   std::to_string(width_) + "x" + std::to_string(height_));
    } catch (const std::exception& e) {
      // The one line: Kodi plays on, and the visualisation stays dark.
      // Kodi makes an instance each time the visualisation is shown (twice
      // as a song starts), so the same failure is told once while Kodi runs.
      static std::mutex toldMutex;
      static std::string told;
      std::lock_guard lock(toldMutex);
      logLine(told == e.what() ? ADDON_LOG_DEBUG : ADDON_LOG_ERROR, e.what());
      told = e.what();
    }
  }

  bool Start(int channels, int samplesPerSec, int /*bitsPerSample*/, const std::string& songName) override
  {
    std::lock_guard lock(mutex_);
    title_ = songName;
    dump_.event("start " + songName);
    if (!session_) return true;
    try {
      frames_.emplace(look_.rate, samplesPerSec, channels);
      channels_ = channels;
      starts_ = 0;
    } catch (const std::exception& e) {
      frames_.reset();
      logLine(ADDON_LOG_ERROR, std::string("audio of ") + std::to_string(channels) + " channels at " +
                                   std::to_string(samplesPerSec) + " Hz: " + e.what());
    }
    return true;
  }

  void Stop() override
  {
    {
      std::lock_guard lock(mutex_);
      if (frames_) frames_->restart();
      dump_.event("stop " + std::to_string(renders_));
    }
    quad_.release();
  }

  void AudioData(const float* audioData, size_t audioDataLength) override
  {
    const std::int64_t now = steadyNanos();
    std::lock_guard lock(mutex_);
    if (!frames_ || audioData == nullptr || channels_ <= 0) return;
    const auto count = static_cast<std::int64_t>(audioDataLength) / channels_;
    if (dump_.active()) dump_.event("chunk " + std::to_string(count) + " " + std::to_string(now));
    frames_->add(now, audioData, count);
    noteGridStart();
  }

  // Kodi redraws the screen at its own rate; Render draws the module only
  // when a frame has come due, so drawing every time is cheap.
  bool IsDirty() override { return true; }

  // Kodi ignores the value (as of Kodi 20); nothing is to be held back anyway:
  // each chunk comes as it begins to play, and frames are placed by that time.
  int GetSyncDelay() override { return 0; }

  bool UpdateTrack(const kodi::addon::VisualizationTrack& track) override
  {
    std::lock_guard lock(mutex_);
    const std::string song = track.GetArtist() + "\n" + track.GetAlbum() + "\n" + track.GetTitle() + "\n" +
                             std::to_string(track.GetTrack()) + "\n" + std::to_string(track.GetDuration());
    if (song != song_) {
      // Another song, skipped to or played on to: its first chunk is frame 0's.
      if (!song_.empty() && frames_) frames_->restart();
      song_ = song;
      title_ = track.GetTitle().empty() ? title_ : track.GetTitle();
      dump_.event("track " + title_);
    }
    return true;
  }

  void Render() override
  {
    ++renders_;
    if (!session_) return;
    bool drawn = false;
    {
      std::lock_guard lock(mutex_);
      if (failed_ || !frames_) return;
      const std::int64_t now = steadyNanos();
      try {
        for (int n = 0; n < kMaxCatchUpFrames && frames_->frameDue(now); ++n) {
          session_->draw(frames_->left(), frames_->right());
          frames_->frameDone();
          dump_.record(session_->visualiser().lastRecord());
          drawn = true;
        }
      } catch (const std::exception& e) {
        logLine(ADDON_LOG_ERROR, e.what());
        failed_ = true;
        return;
      }
    }
    try {
      if (!quad_.ready()) {
        quad_.create(width_, height_);
        drawn = true;  // the canvas as it is, black before the first frame
      }
    } catch (const std::exception& e) {
      logLine(ADDON_LOG_ERROR, e.what());
      failed_ = true;
      quad_.release();
      return;
    }
    if (drawn) {
      const FrameCanvas& canvas = session_->canvas();
      const std::span<const std::uint32_t> words(canvas.pixels(),
                                                 static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
      quad_.upload(words);
      dump_.uploaded(words, width_, height_);
    }
    quad_.draw();
  }

 private:
  // A new start of the grid, for the test switch's events.
  void noteGridStart()
  {
    if (frames_->starts() == starts_) return;
    starts_ = frames_->starts();
    dump_.event("grid " + std::to_string(session_->visualiser().framesDrawn()));
  }

  FrameDump dump_;
  AddonLook look_;
  int width_ = 0;
  int height_ = 0;
  std::optional<PluginSession> session_;  // the module, and the picture kept for the trails
  FrameQuad quad_;
  bool failed_ = false;
  std::int64_t renders_ = 0;

  std::mutex mutex_;  // the audio thread's chunks against Render
  std::optional<PlaybackFrames> frames_;
  int channels_ = 2;
  int starts_ = 0;
  std::string title_;
  std::string song_;
};

class TrevoAddon final : public kodi::addon::CAddonBase {
 public:
  // Kodi unloads the library whenever no instance is left (twice as a song
  // starts); kept loaded, what it has said stays said (the module's
  // failure), and the next instance starts sooner.
  TrevoAddon()
  {
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&logLine), &self) != 0 && self.dli_fname != nullptr)
      dlopen(self.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
  }

  ADDON_STATUS CreateInstance(const kodi::addon::IInstanceInfo& instance, KODI_ADDON_INSTANCE_HDL& hdl) override
  {
    if (!instance.IsType(ADDON_INSTANCE_VISUALIZATION)) return ADDON_STATUS_UNKNOWN;
    hdl = new TrevoVisualisation(instance);
    return ADDON_STATUS_OK;
  }
};

}  // namespace
}  // namespace trevo

ADDONCREATOR(trevo::TrevoAddon)
