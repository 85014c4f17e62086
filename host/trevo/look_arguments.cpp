// The look options' command-line side.
#include "host/trevo/look_arguments.h"

#include "host/common/option_values.h"

namespace trevo {

void addLookOptions(CLI::App& command, LookArguments& a)
{
  command.add_option("--pixel-size", a.pixelSize, LookHelp::kPixelSize)->type_name("N")->capture_default_str();
  command.add_option("--fps", a.fps, LookHelp::kFps)->type_name("FPS")->capture_default_str();
  command.add_option("--gain", a.gain, LookHelp::kGain)->type_name("auto|track|follow|G")->capture_default_str();
  command.add_option("--trails", a.trails, LookHelp::kTrails)->type_name("F");
}

LookOptions parseLook(const LookArguments& a)
{
  LookOptions look;
  look.rate = parseFrameRate(a.fps);
  look.pixelSize = parseWholeNumber("--pixel-size", a.pixelSize);
  look.gain = parseGainMode(a.gain);
  if (!a.trails.empty()) look.trails = static_cast<float>(parseNumber("--trails", a.trails));
  checkLook(look);
  return look;
}

}  // namespace trevo
