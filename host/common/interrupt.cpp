// The interrupt flag and its signal handler.
#include "host/common/interrupt.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <string>

namespace trevo {
namespace {

// Any thread may take the signal (decoders and encoders run their own), so
// the flag is a lock-free atomic rather than a volatile sig_atomic_t.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onInterrupt(int signal)
{
  gSignal.store(signal, std::memory_order_relaxed);
}

}  // namespace

Interrupted::Interrupted(int signal)
    : Error(std::string("interrupted by ") + (signal == SIGINT ? "Ctrl-C" : strsignal(signal)) +
            "; nothing was written"),
      signal_(signal)
{}

void installInterruptHandler()
{
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  // The first signal asks for a clean stop; a second one takes the default
  // action, for a user who really means it. SA_RESTART keeps the muxer's
  // file writes from failing with EINTR.
  action.sa_flags = static_cast<int>(SA_RESETHAND | SA_RESTART);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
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
