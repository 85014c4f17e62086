// How a host's picture looks, as every host's options and properties name
// it: the frame rate (also the animation's pace), the pixel size, the gain
// of what the module sees, and the trails. One rule for each value and one
// help text, so that render, snapshot, play and the plug-in hosts agree.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/common/frame_timing.h"
#include "host/common/gain_mode.h"

namespace trevo {

// The largest --pixel-size: a 64-fold enlargement already turns a 4K frame
// into 60 x 33 dots.
inline constexpr int kMaxPixelSize = 64;

struct LookOptions {
  FrameRate rate;
  // The module draws at 1/pixelSize of the frame both ways, enlarged by the
  // host (nearest neighbour).
  int pixelSize = 1;
  GainMode gain;                // auto by default
  std::optional<float> trails;  // none: clear to black every frame
};

// Throws UsageError naming the option (--pixel-size, --gain, --trails) for a
// value out of its range.
void checkLook(const LookOptions& look);

// A trails setting that has no "none" of its own (a property, a slider): 0
// is none, a fade factor 0 < F < 1 the trails; anything else throws
// checkLook's UsageError.
std::optional<float> trailsSetting(double value);
// The largest trails value such a setting offers: the largest float below 1.
inline constexpr double kMaxTrails = 1.0 - 0x1p-24;

// The picture of a host that chooses its own size.
inline constexpr int kDefaultWidth = 1280;
inline constexpr int kDefaultHeight = 720;

// A help text on one line, as a property's blurb or a tooltip shows it.
std::string oneLine(std::string_view text);

// The help texts, wrapped for a terminal; a property blurb is the same text
// on one line.
struct LookHelp {
  static constexpr const char* kFps =
      "frames per second: 30, 29.97, 30000/1001, ntsc, pal, film, ...;\n"
      "also the animation's pace (one step per frame)";
  static constexpr const char* kPixelSize =
      "draw at 1/N of the frame both ways and enlarge by N (nearest neighbour):\n"
      "the look of a low-resolution screen; from 2 on, coloured dots keep\ntheir colour in yuv420p";
  static constexpr const char* kGain =
      "what scales the audio the module sees (never the sound): auto (the\n"
      "default): track for a whole file, follow for live input; track: one gain\n"
      "from the track's loudness (or its ReplayGain/R128 tags), so quiet and\n"
      "loud passages show as mixed; follow: follow the level over ~30 s;\n"
      "G: a fixed factor (1: as decoded)";
  // The same for a host that never knows a whole track ahead (a player's
  // plug-in, a live source): there auto and track follow.
  static constexpr const char* kLiveGain =
      "what scales the audio the module sees (never the sound): auto (the\n"
      "default), track and follow: follow the level over ~30 s, as the music\n"
      "plays (a whole track is never known ahead); G: a fixed factor (1: as\n"
      "decoded)";
  static constexpr const char* kTrails = "keep the previous frame, faded by F (0 < F < 1),\nso light leaves trails";
  // The same for a setting whose 0 is none.
  static constexpr const char* kTrailsSetting =
      "0 (the default): clear every frame to black; 0 < F < 1: keep the previous frame,\nfaded by F, so light leaves "
      "trails";
  // The animation is a fixed step per module call, so a host that drew
  // more frames per second would play it faster.
  static constexpr const char* kPaceNote =
      "The animation advances one step per frame: --fps sets its pace as well as its smoothness\n"
      "(60 fps moves twice as fast as 30).";
};

// The look options of every host, as FFmpeg's option tables: the name (the
// command line's, without --; a plug-in puts its own prefix before it), the
// default as its text, and the help. A host fills its own declarations
// (options, properties, preferences) from these.
struct LookOption {
  const char* name;
  const char* defaultText;
  const char* help;
};
inline constexpr LookOption kFpsOption{"fps", "30", LookHelp::kFps};
inline constexpr LookOption kPixelSizeOption{"pixel-size", "1", LookHelp::kPixelSize};
inline constexpr LookOption kGainOption{"gain", "auto", LookHelp::kGain};
inline constexpr LookOption kTrailsOption{"trails", "0", LookHelp::kTrailsSetting};
// The gain of a host that follows live audio.
inline constexpr LookOption kLiveGainOption{"gain", "auto", LookHelp::kLiveGain};
// The trails where leaving the option out is none (a command line): no
// default, and 0 is out of range.
inline constexpr LookOption kTrailsFactorOption{"trails", "", LookHelp::kTrails};
inline constexpr LookOption kLookOptions[] = {kFpsOption, kPixelSizeOption, kGainOption, kTrailsOption};

}  // namespace trevo
