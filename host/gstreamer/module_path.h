// Which trevo.svp the GStreamer element loads when its module property is
// not set. A plugin runs inside someone else's program, so "beside the
// executable" means nothing here.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace trevo {

// The module named by $TREVO_MODULE when that is set and not empty (it wins,
// so that a build can be tried with an installed copy present), else the
// installed module when it exists. None when neither applies.
std::optional<std::filesystem::path> elementDefaultModule();

// The installed module's path, fixed when the plugin is built.
std::filesystem::path installedModulePath();

}  // namespace trevo
