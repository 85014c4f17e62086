// How a host's picture looks, as every host's options and properties name
// it: the frame rate (also the animation's pace), the pixel size, the gain
// of what the module sees, and the trails. One rule for each value and one
// help text, so that render, snapshot, play and the plug-in hosts agree.
#pragma once

#include <optional>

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
  static constexpr const char* kTrails = "keep the previous frame, faded by F (0 < F < 1),\nso light leaves trails";
  // The animation is a fixed step per module call, so a host that drew
  // more frames per second would play it faster.
  static constexpr const char* kPaceNote =
      "The animation advances one step per frame: --fps sets its pace as well as its smoothness\n"
      "(60 fps moves twice as fast as 30).";
};

}  // namespace trevo
