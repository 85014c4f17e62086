// The `trevo play` subcommand: its options, and running it. Kept beside
// main so that main only adds it and hands over when it was chosen.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "host/trevo/console.h"
#include "host/trevo/layer_arguments.h"
#include "host/trevo/look_arguments.h"

namespace trevo {

// Option values as typed, parsed by the shared rules when the command runs.
struct PlayArguments {
  std::string input;
  std::string module;
  std::string size = defaultSizeText();
  LookArguments look;
  std::string avOffset = "0";
  std::string volume = "100";
  std::string duration;
  std::string device;
  std::string logFrames;
  std::vector<std::string> screenshot;  // SECONDS FILE
  bool fullscreen = false;
  bool capture = false;
  bool listDevices = false;
  bool quitAtEnd = false;
  LayerArguments layers;  // the picture under the light, the text over it
  bool verbose = false;
};

struct PlayCommand {
  CLI::App* command = nullptr;
  PlayArguments arguments;
};

// Adds `play` to app. The result must outlive parsing.
std::unique_ptr<PlayCommand> addPlayCommand(CLI::App& app);

// Runs the parsed command: plays, or lists the capture devices on standard
// output. Throws Error (and what runPlay throws); warnings go to console.
void runPlayCommand(const PlayCommand& play, Console& console);

}  // namespace trevo
