// The look options' command-line side.
#include "host/trevo/look_arguments.h"

#include "host/common/option_values.h"

namespace trevo {
namespace {

// What the command line adds to each entry of the table: where the typed
// value goes and what its usage line calls it.
struct LookArgumentSpot {
  const LookOption& option;
  std::string LookArguments::*value;
  const char* typeName;
};

constexpr LookArgumentSpot kSpots[] = {
    {kFpsOption, &LookArguments::fps, "FPS"},
    {kPixelSizeOption, &LookArguments::pixelSize, "N"},
    {kGainOption, &LookArguments::gain, "auto|track|follow|G"},
    {kTrailsFactorOption, &LookArguments::trails, "F"},
};

const LookArgumentSpot& spotOf(LookArgument which)
{
  return kSpots[static_cast<int>(which)];
}

std::string flag(LookArgument which)
{
  return std::string("--") + spotOf(which).option.name;
}

}  // namespace

void addLookOption(CLI::App& command, LookArguments& a, LookArgument which, std::string_view moreHelp)
{
  const LookArgumentSpot& spot = spotOf(which);
  CLI::Option* option =
      command.add_option(flag(which), a.*spot.value, std::string(spot.option.help) + std::string(moreHelp))
          ->type_name(spot.typeName);
  if (*spot.option.defaultText != '\0') option->capture_default_str();
}

void addLookOptions(CLI::App& command, LookArguments& a)
{
  for (const LookArgument which :
       {LookArgument::PixelSize, LookArgument::Fps, LookArgument::Gain, LookArgument::Trails}) {
    addLookOption(command, a, which);
  }
}

LookOptions parseLook(const LookArguments& a)
{
  LookOptions look;
  look.rate = parseFrameRate(a.fps);
  look.pixelSize = parseWholeNumber(flag(LookArgument::PixelSize), a.pixelSize);
  look.gain = parseGainMode(a.gain);
  if (!a.trails.empty()) look.trails = static_cast<float>(parseNumber(flag(LookArgument::Trails), a.trails));
  checkLook(look);
  return look;
}

std::string sizeText(int width, int height)
{
  return std::to_string(width) + "x" + std::to_string(height);
}

std::string defaultSizeText()
{
  return sizeText(kDefaultWidth, kDefaultHeight);
}

}  // namespace trevo
