// trevo play: the module live in a window, in time with a file (or the
// built-in demo) on the speakers, or with whatever the system plays.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/common/messages.h"
#include "host/layers/frame_layers.h"
#include "host/play/capture.h"
#include "host/visual/look_options.h"

namespace trevo {

struct PlayJob {
  std::optional<std::filesystem::path> input;   // none: the built-in demo
  std::optional<std::filesystem::path> module;  // none: $TREVO_MODULE, or looked for (findModule)
  int width = kDefaultWidth;                    // the window, in screen units (HiDPI draws more pixels)
  int height = kDefaultHeight;
  bool fullscreen = false;
  // The rate is the animation's pace, whatever the display's rate; the
  // gain's auto is the track gain for a file or the demo, the follower for
  // --capture; the pixel size divides the window.
  LookOptions look;
  double avOffsetMs = 0;  // positive: the picture later
  int volume = 100;       // %
  bool capture = false;
  std::optional<std::string> device;  // capture from this device
  std::optional<std::filesystem::path> logFrames;
  bool quitAtEnd = false;
  std::optional<double> duration;  // seconds; then quit
  std::optional<double> screenshotAt;
  std::filesystem::path screenshot;
  LayerOptions layers;   // a picture under the light, a text over it
  bool verbose = false;  // SDL's and ALSA's own messages too
};

// Option rules (ranges, options that need each other). Throws UsageError
// naming the option.
void checkPlayJob(const PlayJob& job);

// Opens the window and plays until quit, the end (--quit-at-end,
// --duration) or a signal. Throws Error, ModuleError or Interrupted.
// lastWords: the one line said when the X server goes away, after which
// the process ends at once (status 1).
void runPlay(const PlayJob& job, const MessageSink& warn, const MessageSink& lastWords);

// The capture devices, for --list-devices; a warning when no sound server
// answered (the list then comes from whatever driver SDL found).
std::vector<CaptureDeviceInfo> listCaptureDevices(const MessageSink& warn);

}  // namespace trevo
