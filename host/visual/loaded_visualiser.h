// The Visualiser over a module file: the module loaded (from trevo.svp,
// shared or as an image of its own) and kept for as long as its frames are
// drawn. For every host that loads the module as a media player does.
#pragma once

#include <filesystem>

#include "host/loader/module_loader.h"
#include "host/visual/visualiser.h"

namespace trevo {

struct ModuleFile {
  std::filesystem::path path;  // the trevo.svp to load
  // Private: an image of the module of its own, for a process that runs
  // several visualisers at once.
  ModuleInstance instance = ModuleInstance::Shared;
};

namespace detail {
// Loaded before the Visualiser runs init, unloaded after it is gone.
struct HeldModule {
  LoadedModule module;
};
}  // namespace detail

class LoadedVisualiser : private detail::HeldModule, public Visualiser {
 public:
  // Loads the module (throws ModuleError naming the file) and runs its init.
  LoadedVisualiser(const ModuleFile& file, const VisualiserSettings& settings);

  const LoadedModule& module() const noexcept { return HeldModule::module; }
};

}  // namespace trevo
