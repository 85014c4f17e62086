// What every player's plug-in does between the player's API and the module:
// the settings turned into a Visualiser on a private image of the module
// (several plug-ins, or several of one, animate on their own in one
// process), the picture kept between frames for the trails, and the records
// sink a user can turn on. A plug-in keeps only its player's side: where the
// audio comes from (PushedFrames, or a player's own timing) and where the
// picture goes (FrameCanvas::copyTo into the player's buffer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/audio/records_file.h"
#include "host/common/frame_timing.h"
#include "host/common/gain_mode.h"
#include "host/plugin/frame_canvas.h"
#include "host/visual/loaded_visualiser.h"

namespace trevo {

struct PluginSettings {
  // The plug-in's own module setting (empty: $TREVO_MODULE, then the module
  // installed with the plug-in), how its users name that setting (for the
  // message when no module is found), and where the installed programs lie
  // from the plug-in's folder (module_path.h).
  std::string module;
  std::string_view moduleSetting;
  std::filesystem::path programsFromPlugin;
  // A player's stream has no end known ahead, so auto and track follow.
  GainMode gain;
  std::optional<float> trails;  // none: clear to black every frame
  FrameRate rate;               // the frames' pace, for the gain follower
  // Where the records go as they are drawn; empty: nowhere.
  std::filesystem::path records;
};

class PluginSession {
 public:
  // Finds and loads the module and runs its init, then opens the records.
  // Throws Error (ModuleError for the module) with one line that says why.
  explicit PluginSession(const PluginSettings& settings);

  // The picture's size; a new one starts from black.
  void resize(int width, int height) { canvas_.resize(width, height); }
  // From the next frame on.
  void setTrails(std::optional<float> trails) { visualiser_.setTrails(trails); }
  void setRate(FrameRate rate) { visualiser_.setFrameSeconds(rate.seconds()); }

  // Draws the next frame into the picture from its samples (from the frame's
  // start, up to kRecordSamples per side) and writes its record. Throws
  // Error when the module refuses the frame or the records cannot be
  // written.
  void draw(std::span<const float> left, std::span<const float> right);

  const FrameCanvas& canvas() const noexcept { return canvas_; }
  const LoadedVisualiser& visualiser() const noexcept { return visualiser_; }
  // The module file found, for the player's log.
  const std::filesystem::path& module() const noexcept { return visualiser_.module().path(); }
  // From the next frame on, the records go to this file too (in place of
  // any other). Throws Error naming the file when it cannot be written.
  void writeRecords(const std::filesystem::path& file) { records_.emplace(file); }
  bool writesRecords() const noexcept { return records_.has_value(); }

 private:
  LoadedVisualiser visualiser_;
  FrameCanvas canvas_;
  std::optional<RecordsFile> records_;
};

}  // namespace trevo
