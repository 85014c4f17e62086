// Numbers as messages show them: seconds with two decimals ("3.25 s"), a
// value as the user would have typed it ("0.9", "1e+06"), and whole seconds
// as a clock ("4:50", "1:01:05").
#pragma once

#include <cstdio>
#include <string>

namespace trevo {

inline std::string secondsText(double seconds)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

inline std::string numberText(double value)
{
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// M:SS, or H:MM:SS from an hour on; never below 0:00.
inline std::string clockOfSeconds(long long wholeSeconds)
{
  const long long s = wholeSeconds < 0 ? 0 : wholeSeconds;
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  }
  return text;
}

}  // namespace trevo
