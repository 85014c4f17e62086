// The window title's text.
#include "host/play/title_text.h"

#include <algorithm>
#include <cstdio>

#include "host/common/frame_timing.h"
#include "host/common/number_text.h"

namespace trevo {

std::string clockText(std::int64_t samples)
{
  return clockOfSeconds(static_cast<long long>(std::max<std::int64_t>(0, samples) / kWorkingRate));
}

std::string titleText(const TitleParts& parts)
{
  std::string text = "trevo: " + parts.name;
  if (parts.position) {
    // Never past the length: the stated length of a file can be a little
    // short of what it holds.
    const std::int64_t at = parts.length ? std::min(*parts.position, *parts.length) : *parts.position;
    text += " | " + clockText(at);
    if (parts.length) text += " / " + clockText(*parts.length);
    if (parts.atEnd) text += ", the end";
  }
  if (parts.paused) text += " (paused)";
  if (parts.muted) text += " (muted)";
  if (!parts.status.empty()) text += " | " + parts.status;
  if (!parts.note.empty()) {
    text += " | " + parts.note;
  } else if (!parts.stats.empty()) {
    text += " | " + parts.stats;
  }
  return text;
}

}  // namespace trevo
