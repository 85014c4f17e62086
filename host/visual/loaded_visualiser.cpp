// The Visualiser over a loaded module file.
#include "host/visual/loaded_visualiser.h"

#include "host/common/quoted.h"

namespace trevo {

LoadedVisualiser::LoadedVisualiser(const ModuleFile& file, const VisualiserSettings& settings)
    : HeldModule{LoadedModule(file.path, file.instance)},
      Visualiser(HeldModule::module.descriptor(), quoted(file.path), settings)
{}

}  // namespace trevo
