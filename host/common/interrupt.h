// Ctrl-C and SIGTERM as a flag that long work polls, so that a host can
// stop cleanly, remove what it was writing and say so in one line.
#pragma once

#include "host/common/error.h"

namespace trevo {

// Thrown when SIGINT or SIGTERM arrived; main exits with 128 + signal.
class Interrupted : public Error {
 public:
  explicit Interrupted(int signal);
  int signal() const noexcept { return signal_; }

 private:
  int signal_;
};

// SIGINT and SIGTERM set a flag instead of ending the process; a second
// signal ends it at once.
void installInterruptHandler();

// The signal that arrived, or 0. Cheap: one relaxed atomic load.
int interruptSignal() noexcept;

// Throws Interrupted when a signal has arrived.
void throwIfInterrupted();

}  // namespace trevo
