// The add-on's settings as every host reads them: the frame rate (also the
// animation's pace), the trails and the gain, by the rules and in the words
// of trevo's options, and the module setting. Kodi keeps settings as typed
// values; a value the rules refuse leaves that setting at its default and
// becomes one line for Kodi's log, naming the setting.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/common/frame_timing.h"
#include "host/common/gain_mode.h"

namespace trevo {

// Kodi's setting ids (resources/settings.xml), and the values as Kodi hands
// them over.
struct AddonSettings {
  std::string fps = "30";
  double trails = 0;  // 0: clear every frame
  std::string gain = "auto";
  std::string module;  // empty: $TREVO_MODULE, then the installed module
};

struct AddonLook {
  FrameRate rate{30, 1};
  std::optional<float> trails;
  GainMode gain;  // auto and track follow: a stream's end is not known
  std::string module;
};

// problems gets one line per refused setting.
AddonLook readLook(const AddonSettings& settings, std::vector<std::string>& problems);

}  // namespace trevo
