// Which trevo.svp a plugin loads. A plugin runs inside someone else's
// program, so the shared lookup's "program folder" is the programs' folder
// of the tree the plugin is installed in, found from where the plugin file
// itself lies: an install under any prefix finds its own module.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace trevo {

// bin/ of the installed tree that holds the shared library this code is
// linked into, given where bin/ lies as seen from that library's folder
// (e.g. "../../bin" for lib/x86_64-linux-gnu/obs-plugins).
std::filesystem::path pluginProgramFolder(const std::filesystem::path& programsFromPlugin);

// The plugin's module setting when it is set, else $TREVO_MODULE, else the
// installed module (the shared lookup from pluginProgramFolder). Throws
// ModuleError naming the places it looked and `option`, the setting's name.
std::filesystem::path pluginModule(const std::string& setting, const std::filesystem::path& programsFromPlugin,
                                   std::string_view option);

}  // namespace trevo
