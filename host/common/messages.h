// Where host parts send warnings: only main prints, so parts take a sink and
// main decides how a line is shown (prefix, after the progress bar, etc.).
#pragma once

#include <functional>
#include <string>

namespace trevo {

// Receives one complete line without "trevo:" or a newline.
using MessageSink = std::function<void(const std::string& line)>;

}  // namespace trevo
