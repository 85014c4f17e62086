// Which trevo.svp the GStreamer element loads when its module property is
// not set. A plugin runs inside someone else's program, so "beside the
// executable" means nothing here; the installed module is found from where
// the plugin file itself lies, so an install under any prefix works.
#pragma once

#include <filesystem>
#include <optional>

namespace trevo {

// The module named by $TREVO_MODULE when that is set and not empty (it wins,
// so that a build can be tried with an installed copy present), else the
// installed module when it exists. None when neither applies.
std::optional<std::filesystem::path> elementDefaultModule();

// Where the installed module lies: its install folder as seen from the
// plugin's install folder, applied to the folder of the file that holds this
// code.
std::filesystem::path installedModulePath();

}  // namespace trevo
