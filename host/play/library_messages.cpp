// SDL's log and ALSA's error handler, redirected.
#include "host/play/library_messages.h"

#include <SDL2/SDL_log.h>
#include <alsa/asoundlib.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>

namespace trevo {
namespace {

// The handlers take no context of their own (ALSA's none at all).
std::mutex sinkMutex;
std::optional<MessageSink> verboseSink;
SDL_LogOutputFunction sdlBefore = nullptr;
void* sdlBeforeData = nullptr;

void say(const std::string& line)
{
  const std::lock_guard lock(sinkMutex);
  if (verboseSink) (*verboseSink)(line);
}

void sdlLog(void* /*data*/, int /*category*/, SDL_LogPriority /*priority*/, const char* message)
{
  say(std::string("SDL: ") + message);
}

// ALSA's handler is printf-like.
__attribute__((format(printf, 5, 6))) void alsaError(const char* file, int line, const char* function, int error,
                                                     const char* format, ...)
{
  (void)file;
  (void)line;
  (void)function;
  (void)error;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  say(std::string("ALSA: ") + text);
}

}  // namespace

LibraryMessages::LibraryMessages(bool verbose, MessageSink sink)
{
  {
    const std::lock_guard lock(sinkMutex);
    if (verbose) verboseSink = std::move(sink);
  }
  SDL_LogGetOutputFunction(&sdlBefore, &sdlBeforeData);
  SDL_LogSetOutputFunction(&sdlLog, nullptr);
  snd_lib_error_set_handler(&alsaError);
}

LibraryMessages::~LibraryMessages()
{
  snd_lib_error_set_handler(nullptr);
  SDL_LogSetOutputFunction(sdlBefore, sdlBeforeData);
  const std::lock_guard lock(sinkMutex);
  verboseSink.reset();
}

}  // namespace trevo
