// SDL errors and subsystems.
#include "host/play/sdl_handles.h"

namespace trevo::sdl {

void fail(const std::string& what)
{
  throw Error(what + ": " + SDL_GetError());
}

Subsystem::Subsystem(Uint32 flags, const std::string& what) : flags_(flags)
{
  if (SDL_InitSubSystem(flags) != 0) fail(what);
}

Subsystem::~Subsystem()
{
  SDL_QuitSubSystem(flags_);
}

}  // namespace trevo::sdl
