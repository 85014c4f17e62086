// The lines that SDL and ALSA print on their own (ALSA lists every device
// it looked for when no sound server answers): kept off the terminal while
// a player runs, so that trevo's own line is the one seen; with --verbose
// they go to the sink, marked with the library's name.
#pragma once

#include "host/common/messages.h"

namespace trevo {

class LibraryMessages {
 public:
  // One at a time: the libraries have one handler each for the process.
  LibraryMessages(bool verbose, MessageSink sink);
  ~LibraryMessages();
  LibraryMessages(const LibraryMessages&) = delete;
  LibraryMessages& operator=(const LibraryMessages&) = delete;
};

}  // namespace trevo
