// The look options on the command line: the same option names, values and
// help for render, snapshot and play, taken from the look options' table.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <string_view>

#include "host/visual/look_options.h"

namespace trevo {

// The values as typed, parsed by parseLook.
struct LookArguments {
  std::string fps = kFpsOption.defaultText;
  std::string pixelSize = kPixelSizeOption.defaultText;
  std::string gain = kGainOption.defaultText;
  std::string trails = kTrailsFactorOption.defaultText;  // empty: no trails
};

enum class LookArgument { Fps, PixelSize, Gain, Trails };

// Adds one of them with the table's name, help and default; moreHelp is
// said after the table's help.
void addLookOption(CLI::App& command, LookArguments& a, LookArgument which, std::string_view moreHelp = {});
// Adds --pixel-size, --fps, --gain and --trails, in that order.
void addLookOptions(CLI::App& command, LookArguments& a);

// Parses and checks them. Throws UsageError naming the option.
LookOptions parseLook(const LookArguments& a);

// "WxH", as --size is typed; defaultSizeText(): the default picture's.
std::string sizeText(int width, int height);
std::string defaultSizeText();

}  // namespace trevo
