// The module's face towards the host: its one export, QueryModule, and the
// static descriptor that it hands out.
#include <cstdint>

#include "module/module_abi.h"
#include "module/render.h"
#include "module/scene.h"

#if defined(_WIN32)
#define TREVO_EXPORT __declspec(dllexport)
#else
#define TREVO_EXPORT __attribute__((visibility("default")))
#endif

namespace {

// The extra entries mean something to the host only. Under the C calling
// convention the caller removes its own arguments, so this answers any call.
std::int32_t AcknowledgeEntry(...)
{
  return 1;
}

const char kDisplayName[] = "trevo v1.0 :: gendrax'99";

const ModuleDescriptor kDescriptor = {
    0,                 // version
    kDisplayName,      // displayName
    7,                 // requiredData
    SceneInit,         // init
    SceneRender,       // render
    AcknowledgeEntry,  // extraEntry1
    AcknowledgeEntry,  // extraEntry2
};

}  // namespace

extern "C" TREVO_EXPORT const ModuleDescriptor* QueryModule()
{
  return &kDescriptor;
}
