// The look options on the command line: the same option names, values and
// help for render, snapshot and play.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

#include "host/visual/look_options.h"

namespace trevo {

// The values as typed, parsed by parseLook.
struct LookArguments {
  std::string fps = "30";
  std::string pixelSize = "1";
  std::string gain = "auto";
  std::string trails;
};

// Adds --fps, --pixel-size, --gain and --trails with their shared help.
void addLookOptions(CLI::App& command, LookArguments& a);

// Parses and checks them. Throws UsageError naming the option.
LookOptions parseLook(const LookArguments& a);

}  // namespace trevo
