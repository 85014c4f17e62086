// The player's key state and the seek rule.
#include "host/play/player_controls.h"

#include <algorithm>
#include <cstdio>

namespace trevo {

PlayerControls::PlayerControls(int volume, double offsetMs, bool file)
    : file_(file), volume_(std::clamp(volume, 0, 100)), offsetMs_(offsetMs)
{}

ControlChange PlayerControls::apply(KeyAction action)
{
  ControlChange change;
  switch (action) {
    case KeyAction::Quit:
      change.quit = true;
      break;
    case KeyAction::ToggleFullscreen:
      change.toggleFullscreen = true;
      break;
    case KeyAction::TogglePause:
      paused_ = !paused_;
      change.pause = true;
      break;
    case KeyAction::ToggleMute:
      if (!file_) break;
      muted_ = !muted_;
      change.sound = true;
      break;
    case KeyAction::VolumeDown:
    case KeyAction::VolumeUp:
      if (!file_) break;
      volume_ = std::clamp(volume_ + (action == KeyAction::VolumeUp ? kVolumeStep : -kVolumeStep), 0, 100);
      change.sound = true;
      change.note = "volume " + std::to_string(volume_) + " %";
      break;
    case KeyAction::SeekBack:
    case KeyAction::SeekForward:
    case KeyAction::SeekBackLong:
    case KeyAction::SeekForwardLong: {
      if (!file_) break;
      const bool longSeek = action == KeyAction::SeekBackLong || action == KeyAction::SeekForwardLong;
      const bool back = action == KeyAction::SeekBack || action == KeyAction::SeekBackLong;
      change.seekBy = (longSeek ? kLongSeekSeconds : kSeekSeconds) * (back ? -1 : 1);
      break;
    }
    case KeyAction::OffsetUp:
    case KeyAction::OffsetDown: {
      offsetMs_ += action == KeyAction::OffsetUp ? kOffsetStepMs : -kOffsetStepMs;
      char text[48];
      std::snprintf(text, sizeof text, "A/V offset %+.0f ms", offsetMs_);
      change.note = text;
      break;
    }
    case KeyAction::ToggleStats:
      showStats_ = !showStats_;
      break;
    case KeyAction::None:
      break;
  }
  return change;
}

std::int64_t seekTarget(std::int64_t from, std::int64_t by, std::optional<std::int64_t> length)
{
  std::int64_t target = std::max<std::int64_t>(0, from + by);
  if (length) target = std::min(target, std::max<std::int64_t>(0, *length));
  return target;
}

}  // namespace trevo
