// What the keys of a live player change apart from the window and the sound
// card: pause, mute, volume, the A/V offset, the statistics, and where a
// seek lands. The loop hands each key's action here and carries the change
// it gets back over to the sound and the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/play/keys.h"

namespace trevo {

struct ControlChange {
  bool quit = false;
  bool toggleFullscreen = false;
  bool pause = false;            // paused() changed
  bool sound = false;            // volume() or muted() changed
  std::optional<double> seekBy;  // seconds from what is heard now
  std::string note;              // for the title, when not empty
};

class PlayerControls {
 public:
  static constexpr int kVolumeStep = 10;  // %
  static constexpr double kOffsetStepMs = 10;
  static constexpr double kSeekSeconds = 10;
  static constexpr double kLongSeekSeconds = 60;

  // file: a file (or the demo) is played, so volume, mute and seeks apply;
  // capture only shows what others play.
  PlayerControls(int volume, double offsetMs, bool file);

  ControlChange apply(KeyAction action);

  bool paused() const noexcept { return paused_; }
  bool muted() const noexcept { return muted_; }
  int volume() const noexcept { return volume_; }
  double offsetMs() const noexcept { return offsetMs_; }
  bool showStats() const noexcept { return showStats_; }

 private:
  bool file_;
  bool paused_ = false;
  bool muted_ = false;
  int volume_;
  double offsetMs_;
  bool showStats_ = false;
};

// The input sample that a seek by `by` samples from `from` lands on: never
// before the start, and never past the end once the length is known (the
// end itself: the track then stands at its end, as if played out).
std::int64_t seekTarget(std::int64_t from, std::int64_t by, std::optional<std::int64_t> length);

}  // namespace trevo
