// The signals that ask a program to stop (Ctrl-C, SIGTERM, a closed
// terminal, a CPU or file-size limit, ...). A host either ends at once,
// removing what it was writing, or turns them into a flag that long work
// polls; in both cases it says so in one line and exits with 128 + signal.
#pragma once

#include <span>

#include "host/common/error.h"

namespace trevo {

// Every signal that ends a process by default and that a handler can catch,
// except SIGPIPE (ignored instead: a closed pipe shows as EPIPE where it is
// written to) and the crash signals (crash_guard.h): HUP, INT, QUIT, TERM,
// USR1, USR2, ALRM, XCPU, XFSZ, VTALRM, PROF.
std::span<const int> stopSignals() noexcept;

// The usual name of a signal, "SIGTERM"; "a signal" for one without.
// Async-signal-safe.
const char* signalName(int signal) noexcept;

// Thrown when a stop signal arrived; what() is "interrupted (SIGTERM)", and
// main exits with 128 + signal.
class Interrupted : public Error {
 public:
  explicit Interrupted(int signal);
  int signal() const noexcept { return signal_; }

 private:
  int signal_;
};

// Flag mode: a stop signal sets the flag that interruptSignal() reads. A
// second one does not wait for the flag to be seen: it exits at once as
// installExitOnInterrupt does. SIGPIPE is ignored.
void installInterruptHandler();

// A stop signal removes the files registered with EmergencyRemoval, writes
// "PROGRAM: interrupted (SIGTERM)" and exits with 128 + signal from the
// handler itself, whatever the program is waiting for at that moment (a
// pipe that sends nothing, an encoder). SIGPIPE is ignored.
void installExitOnInterrupt();

// While one lives, a stop signal waits: the final renames of an output run
// to the end, and the exit follows when the last hold ends.
class InterruptHold {
 public:
  InterruptHold() noexcept;
  ~InterruptHold();
  InterruptHold(const InterruptHold&) = delete;
  InterruptHold& operator=(const InterruptHold&) = delete;
};

// The signal that arrived in flag mode, or 0. Cheap: one relaxed atomic load.
int interruptSignal() noexcept;

// Throws Interrupted when a signal has arrived.
void throwIfInterrupted();

}  // namespace trevo
