// The `trevo join` subcommand: the parts of one render (trevo render --part
// K/N) and the input they came from, joined into the whole render's video.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "host/trevo/console.h"

namespace trevo {

struct JoinArguments {
  std::vector<std::string> parts;
  std::string output;
  std::string format;
  std::vector<std::string> sound;
  std::string audioStream;
  std::string title;
  std::string artist;
  std::string album;
  std::vector<std::string> metadata;
  bool overwrite = false;
  bool quiet = false;
};

struct JoinCommand {
  CLI::App* command = nullptr;
  JoinArguments arguments;
};

// Adds `join` to app. The result must outlive parsing.
std::unique_ptr<JoinCommand> addJoinCommand(CLI::App& app);

// Runs the parsed command; "wrote ..." goes to console unless --quiet.
// Throws UsageError for options that do not go together, Error otherwise.
void runJoinCommand(const JoinCommand& join, Console& console);

}  // namespace trevo
