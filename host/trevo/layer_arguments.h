// The picture and text options on the command line: the same names, values
// and help for render, snapshot and play.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "host/layers/frame_layers.h"

namespace trevo {

// The values as typed, parsed by parseLayers.
struct LayerArguments {
  std::string background = "black";
  std::string fit = "cover";
  std::string dim = "1";
  std::string blend;  // empty: shade, or add when --background-dim is given
  std::string tint;   // empty: none
  std::string text;
  std::string textPosition = "bottom-left";
  std::string textSize = "0.05";
  std::string font = "Sans Bold";
};

// Adds --background, --background-fit, --background-dim, --text,
// --text-position, --text-size and --font.
void addLayerOptions(CLI::App& command, LayerArguments& a);

// A line for each option given that has no effect without another: the
// text's without --text, the picture's without --background.
std::vector<std::string> layerNotes(const LayerArguments& a);

// Parses and checks them (a picture file must exist; it is decoded later).
// Throws UsageError naming the option.
LayerOptions parseLayers(const LayerArguments& a);

}  // namespace trevo
