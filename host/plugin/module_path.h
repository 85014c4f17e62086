// Which trevo.svp a player's plugin loads. A plugin runs inside someone
// else's program, so the shared lookup's "program folder" is the programs'
// folder of the tree the plugin is installed in, found from where the plugin
// file itself lies: an install under any prefix finds its own module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trevo {

// bin/ of the installed tree that holds the file with this code, given where
// bin/ lies from the plugin's folder (../../bin from lib/<triplet>/gstreamer-1.0).
std::filesystem::path installedProgramFolder(const std::filesystem::path& programsFromPlugin);

// The plugin's own module setting when it is set, else $TREVO_MODULE, else
// the installed module (the shared lookup). Throws ModuleError naming the
// places it looked and the setting (option: how users name it, such as "the
// module property").
std::filesystem::path pluginModule(const std::string& setting, const std::filesystem::path& programsFromPlugin,
                                   std::string_view option);

}  // namespace trevo
