// The text of a live player's window title: the input's name, where the
// track stands and how long it is ("1:02 / 4:50"), what the player is
// doing, and a short note after a key or the statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace trevo {

// A time in working-rate samples as M:SS (H:MM:SS from an hour on); whole
// seconds, rounded down, never below 0.
std::string clockText(std::int64_t samples);

struct TitleParts {
  std::string name;
  std::optional<std::int64_t> position;  // input samples; none: no track (capture)
  std::optional<std::int64_t> length;    // none: not known (yet)
  bool atEnd = false;                    // the track has played out
  bool paused = false;
  bool muted = false;
  std::string status;  // a lasting state, such as the sound being gone
  std::string note;    // shown for a moment after a key
  std::string stats;
};

// "trevo: song.flac | 1:02 / 4:50 (paused) | volume 50 %"; at the end
// "4:50 / 4:50, the end"; the note goes before the statistics.
std::string titleText(const TitleParts& parts);

}  // namespace trevo
