// SDL errors and subsystems.
#include "host/play/sdl_handles.h"

#include "host/common/frame_timing.h"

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

SDL_AudioSpec workingAudioSpec(int bufferFrames, SDL_AudioCallback callback, void* userdata)
{
  SDL_AudioSpec want{};
  want.freq = kWorkingRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(bufferFrames);
  want.callback = callback;
  want.userdata = userdata;
  return want;
}

}  // namespace trevo::sdl
