// The ranges of the look options.
#include "host/visual/look_options.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "host/common/error.h"
#include "host/common/number_text.h"

namespace trevo {

void checkLook(const LookOptions& look)
{
  if (look.pixelSize < 1 || look.pixelSize > kMaxPixelSize) {
    throw UsageError("--pixel-size " + std::to_string(look.pixelSize) + ": must be 1 to " +
                     std::to_string(kMaxPixelSize));
  }
  if (look.gain.kind == GainMode::Kind::Fixed && (!(look.gain.factor >= 0) || !std::isfinite(look.gain.factor)))
    throw UsageError(std::string("--gain must be ") + kGainRange);
  if (look.trails && !(*look.trails > 0 && *look.trails < 1)) {
    throw UsageError("--trails " + numberText(*look.trails) + ": the fade factor must lie between 0 and 1");
  }
}

std::optional<float> trailsSetting(double value)
{
  if (value == 0) return std::nullopt;
  LookOptions look;
  look.trails = static_cast<float>(value);
  checkLook(look);
  return look.trails;
}

std::string oneLine(std::string_view text)
{
  std::string line(text);
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

}  // namespace trevo
