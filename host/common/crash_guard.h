// The module is foreign code running inside the host. When it crashes
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) or ends the process with exit
// while one of its entries runs, the host still removes its temporary files
// (emergency_exit.h) and says in one line what happened and where:
// "the module crashed (SIGSEGV) in render at frame 12".
#pragma once

#include <cstdint>

namespace trevo {

// Installs the crash handlers and the exit check. A crash outside a module
// call is the host's own: its temporary files are removed and the signal
// goes on to the handler that was there before (a sanitizer's report, or
// the default action and its core dump).
void installCrashGuard();

// Marks a call into the module, for the guard's message. entry is a string
// literal ("init", "render"); frame is the frame number, or -1 for none.
class ModuleCall {
 public:
  ModuleCall(const char* entry, std::int64_t frame) noexcept;
  ~ModuleCall();
  ModuleCall(const ModuleCall&) = delete;
  ModuleCall& operator=(const ModuleCall&) = delete;
};

}  // namespace trevo
