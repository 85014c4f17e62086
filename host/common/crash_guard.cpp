// Crash handlers and the exit check around calls into the module.
#include "host/common/crash_guard.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "host/common/emergency_exit.h"
#include "host/common/interrupt.h"

namespace trevo {
namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kMaxSignal = 65;

std::atomic<const char*> gEntry{nullptr};  // null: the module is not running
std::atomic<std::int64_t> gFrame{-1};
struct sigaction gPrevious[kMaxSignal];
// Room for the handler when the module overflowed its stack.
alignas(16) char gAlternateStack[64 * 1024];

static_assert(std::atomic<const char*>::is_always_lock_free);
static_assert(std::atomic<std::int64_t>::is_always_lock_free);

void whereText(SignalSafeText& line, const char* entry)
{
  line.add(" in ").add(entry);
  if (const std::int64_t frame = gFrame.load(std::memory_order_relaxed); frame >= 0) line.add(" at frame ").add(frame);
}

extern "C" void onCrash(int signal, siginfo_t* info, void* context)
{
  if (const char* entry = gEntry.load(std::memory_order_acquire); entry != nullptr) {
    SignalSafeText line;
    line.add("the module crashed (").add(signalName(signal)).add(")");
    whereText(line, entry);
    EmergencyExit(line.view(), 128 + signal);
  }
  // The host's own fault: hand it on, minus our temporary files. Leaving
  // the handler re-runs a faulting instruction, or ends an abort, with the
  // previous disposition in place.
  removeEmergencyFiles();
  const struct sigaction& previous = gPrevious[signal];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(signal, info, context);
    return;
  }
  if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
    return;
  }
  sigaction(signal, &previous, nullptr);
  raise(signal);
}

// exit() from inside the module would otherwise end the run with the
// module's status, 0 included, and no output.
extern "C" void onExit()
{
  if (const char* entry = gEntry.load(std::memory_order_acquire); entry != nullptr) {
    SignalSafeText line;
    line.add("the module ended the program (exit)");
    whereText(line, entry);
    EmergencyExit(line.view(), 1);
  }
}

}  // namespace

void installCrashGuard()
{
  stack_t stack{};
  stack.ss_sp = gAlternateStack;
  stack.ss_size = sizeof gAlternateStack;
  sigaltstack(&stack, nullptr);

  struct sigaction action {};
  action.sa_sigaction = onCrash;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  for (const int signal : kCrashSignals) sigaction(signal, &action, &gPrevious[signal]);
  std::atexit(onExit);
  std::at_quick_exit(onExit);
}

ModuleCall::ModuleCall(const char* entry, std::int64_t frame) noexcept
{
  gFrame.store(frame, std::memory_order_relaxed);
  gEntry.store(entry, std::memory_order_release);
}

ModuleCall::~ModuleCall()
{
  gEntry.store(nullptr, std::memory_order_release);
}

}  // namespace trevo
