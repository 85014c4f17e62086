// The tags a command sets on what it writes, from --metadata KEY=VALUE
// (repeated) and the shorthands --title, --artist and --album, read the same
// way by every command that takes them.
#pragma once

#include <string>
#include <vector>

#include "host/media/sound_format.h"

namespace trevo {

// --metadata's tags in the order given, then the shorthands that are set.
// An empty VALUE is kept: it drops that tag. Throws UsageError naming a
// --metadata without a KEY=.
Tags tagsFromArguments(const std::vector<std::string>& metadata, const std::string& title, const std::string& artist,
                       const std::string& album);

}  // namespace trevo
