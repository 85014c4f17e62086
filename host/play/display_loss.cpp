// Xlib's fatal error handler, ours while a window is open.
#include "host/play/display_loss.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace trevo {
namespace {

std::optional<MessageSink> words;
XIOErrorHandler before = nullptr;

int lost(Display* display)
{
  const char* name = display != nullptr ? DisplayString(display) : nullptr;
  if (words && *words) {
    (*words)(std::string("the X server") + (name != nullptr ? std::string(" ") + name : std::string()) +
             " went away; the window is gone");
  }
  std::_Exit(1);
}

}  // namespace

DisplayLoss::DisplayLoss(MessageSink lastWords)
{
  words = std::move(lastWords);
  before = XSetIOErrorHandler(&lost);
}

DisplayLoss::~DisplayLoss()
{
  XSetIOErrorHandler(before);
  words.reset();
}

}  // namespace trevo
