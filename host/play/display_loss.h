// When the X server goes away under the window, Xlib ends the process from
// inside its own call and allows no return: without a word of ours, with
// the threads still running while the program's destructors run. Held for
// the time a window is open, this says one line through `lastWords` and
// ends the process at once with status 1.
#pragma once

#include "host/common/messages.h"

namespace trevo {

class DisplayLoss {
 public:
  explicit DisplayLoss(MessageSink lastWords);
  ~DisplayLoss();
  DisplayLoss(const DisplayLoss&) = delete;
  DisplayLoss& operator=(const DisplayLoss&) = delete;
};

}  // namespace trevo
