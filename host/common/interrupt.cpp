// The stop signals' handlers: the flag, the exit at once, and holds.
#include "host/common/interrupt.h"

#include <atomic>
#include <csignal>
#include <string>

#include "host/common/emergency_exit.h"

namespace trevo {
namespace {

constexpr int kStopSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2,
                                SIGALRM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

// Any thread may take the signal (decoders and encoders run their own), so
// the state is lock-free atomics rather than volatile sig_atomic_t.
std::atomic<int> gSignal{0};
std::atomic<bool> gExitAtOnce{false};
std::atomic<int> gHolds{0};
std::atomic<int> gHeld{0};  // a signal that came during a hold
static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void exitForSignal(int signal) noexcept
{
  SignalSafeText line;
  line.add("interrupted (").add(signalName(signal)).add(")");
  EmergencyExit(line.view(), 128 + signal);
}

extern "C" void onStopSignal(int signal)
{
  if (gHolds.load(std::memory_order_acquire) > 0) {
    int none = 0;
    gHeld.compare_exchange_strong(none, signal, std::memory_order_acq_rel);
    return;
  }
  // In flag mode the first signal asks for a clean stop; a second one is a
  // user who really means it.
  if (gExitAtOnce.load(std::memory_order_relaxed) || gSignal.load(std::memory_order_relaxed) != 0) {
    exitForSignal(signal);
  }
  gSignal.store(signal, std::memory_order_relaxed);
}

void install(bool exitAtOnce)
{
  gExitAtOnce.store(exitAtOnce, std::memory_order_relaxed);
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigfillset(&action.sa_mask);  // one handler at a time, whichever signal comes next
  // SA_RESTART keeps the muxer's file writes from failing with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

std::span<const int> stopSignals() noexcept
{
  return kStopSignals;
}

const char* signalName(int signal) noexcept
{
  switch (signal) {
    case SIGHUP:
      return "SIGHUP";
    case SIGINT:
      return "SIGINT";
    case SIGQUIT:
      return "SIGQUIT";
    case SIGILL:
      return "SIGILL";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGABRT:
      return "SIGABRT";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGKILL:
      return "SIGKILL";
    case SIGUSR1:
      return "SIGUSR1";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGUSR2:
      return "SIGUSR2";
    case SIGPIPE:
      return "SIGPIPE";
    case SIGALRM:
      return "SIGALRM";
    case SIGTERM:
      return "SIGTERM";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    case SIGVTALRM:
      return "SIGVTALRM";
    case SIGPROF:
      return "SIGPROF";
    case SIGSYS:
      return "SIGSYS";
    default:
      return "a signal";
  }
}

Interrupted::Interrupted(int signal) : Error(std::string("interrupted (") + signalName(signal) + ")"), signal_(signal)
{}

void installInterruptHandler()
{
  install(false);
}

void installExitOnInterrupt()
{
  install(true);
}

InterruptHold::InterruptHold() noexcept
{
  gHolds.fetch_add(1, std::memory_order_acq_rel);
}

InterruptHold::~InterruptHold()
{
  if (gHolds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (const int signal = gHeld.exchange(0, std::memory_order_acq_rel); signal != 0) {
    if (gExitAtOnce.load(std::memory_order_relaxed)) exitForSignal(signal);
    gSignal.store(signal, std::memory_order_relaxed);
  }
}

int interruptSignal() noexcept
{
  return gSignal.load(std::memory_order_relaxed);
}

void throwIfInterrupted()
{
  if (const int signal = interruptSignal(); signal != 0) throw Interrupted(signal);
}

}  // namespace trevo
