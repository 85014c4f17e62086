// Numbers as messages show them: seconds with two decimals ("3.25 s"), and
// a value as the user would have typed it ("0.9", "1e+06").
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

}  // namespace trevo
