// The sound server's default output, asked of the server itself: SDL
// learns it once, when its audio starts, and does not hear of a change
// (headphones plugged in, another output made the default in the
// desktop's settings). Through the PulseAudio protocol, which PipeWire
// serves too (pipewire-pulse).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace trevo {

// The default output's name as SDL lists devices (its description: the
// name of its monitor is kMonitorPrefix and this); none when no server
// answers within `timeout` or it has no default output.
std::optional<std::string> askDefaultOutput(std::chrono::milliseconds timeout);

}  // namespace trevo
