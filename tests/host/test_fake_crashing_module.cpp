// Stand-ins for trevo.svp that fail as foreign code can: a crash in render,
// an abort in init, a call to exit in render. Which one this build is comes
// from CRASH_KIND. Built without sanitizers, so that the fault reaches the
// host as the signal it is.
#include <cstdint>
#include <cstdlib>

#include "module/module_abi.h"

#define CRASH_SEGV_IN_RENDER 0
#define CRASH_ABORT_IN_INIT 1
#define CRASH_EXIT_IN_RENDER 2

namespace {

// The frame at which render fails: late enough that the host has created
// its temporary output.
constexpr int kFailingFrame = 3;
int frames = 0;

void crashInit()
{
#if CRASH_KIND == CRASH_ABORT_IN_INIT
  std::abort();
#endif
}

std::int32_t crashRender(std::uint32_t*, std::int32_t, std::int32_t, std::int32_t, const AudioFrame*)
{
  if (frames++ == kFailingFrame) {
#if CRASH_KIND == CRASH_SEGV_IN_RENDER
    // An address no process maps, and not null, which a compiler may treat
    // as unreachable; read from a volatile so that it cannot see it either.
    volatile std::uintptr_t address = 16;
    *reinterpret_cast<volatile std::uint32_t*>(address) = 1;
#elif CRASH_KIND == CRASH_EXIT_IN_RENDER
    std::exit(0);
#endif
  }
  return 1;
}

std::int32_t crashExtra(...)
{
  return 1;
}

const ModuleDescriptor descriptor = {0, "crashing module", 7, crashInit, crashRender, crashExtra, crashExtra};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleDescriptor* QueryModule()
{
  return &descriptor;
}
