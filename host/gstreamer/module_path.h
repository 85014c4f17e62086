// Which trevo.svp the GStreamer element loads. A plugin runs inside someone
// else's program, so the shared lookup's "program folder" is the programs'
// folder of the tree the plugin is installed in, found from where the plugin
// file itself lies: an install under any prefix finds its own module.
#pragma once

#include <filesystem>
#include <string>

namespace trevo {

// bin/ of the installed tree that holds the file with this code.
std::filesystem::path installedProgramFolder();

// The module property when it is set, else $TREVO_MODULE, else the installed
// module (the shared lookup). Throws ModuleError naming the places it
// looked.
std::filesystem::path elementModule(const std::string& property);

}  // namespace trevo
