// The registry of files to remove and the exit itself. A handler may run on
// any thread at any moment, so the registry is a fixed table of slots
// published with atomics, and the exit uses only unlink, write and _exit.
#include "host/common/emergency_exit.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace trevo {
namespace {

constexpr int kSlots = 8;
// A sequence's frames after its first gap that may still be in the writer's
// hands when the exit comes.
constexpr int kSequenceSlack = 16;

enum SlotState : int { kFree, kFilling, kReady };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX] = {};  // a file, or a sequence's prefix
  char suffix[256] = {};
  int width = -1;  // -1: one file
};

Slot gSlots[kSlots];
char gProgram[64] = "trevo";
std::atomic<bool> gStderrIsTerminal{false};

static_assert(std::atomic<int>::is_always_lock_free);

bool copyText(char* to, std::size_t room, std::string_view from)
{
  if (from.size() >= room) return false;
  std::memcpy(to, from.data(), from.size());
  to[from.size()] = '\0';
  return true;
}

int claimSlot()
{
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (gSlots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) return i;
  }
  return -1;
}

void writeAll(std::string_view text) noexcept
{
  while (!text.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed standard error: nothing more to do
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void removeSequence(const Slot& slot) noexcept
{
  int misses = 0;
  for (std::int64_t n = 0; misses <= kSequenceSlack; ++n) {
    SignalSafeText digits;
    digits.add(n);
    char name[PATH_MAX];
    const std::size_t prefix = std::strlen(slot.path);
    const std::size_t pad = digits.view().size() < static_cast<std::size_t>(slot.width)
                                ? static_cast<std::size_t>(slot.width) - digits.view().size()
                                : 0;
    const std::size_t suffix = std::strlen(slot.suffix);
    if (prefix + pad + digits.view().size() + suffix >= sizeof name) return;
    char* at = name;
    std::memcpy(at, slot.path, prefix);
    at += prefix;
    std::memset(at, '0', pad);
    at += pad;
    std::memcpy(at, digits.view().data(), digits.view().size());
    at += digits.view().size();
    std::memcpy(at, slot.suffix, suffix + 1);
    if (::unlink(name) == 0) {
      misses = 0;
    } else {
      ++misses;
    }
  }
}

}  // namespace

EmergencyRemoval::EmergencyRemoval(const std::filesystem::path& file) : slot_(claimSlot())
{
  if (slot_ < 0) return;
  Slot& slot = gSlots[slot_];
  slot.width = -1;
  if (!copyText(slot.path, sizeof slot.path, file.native())) {
    slot.state.store(kFree, std::memory_order_release);
    slot_ = -1;
    return;
  }
  slot.state.store(kReady, std::memory_order_release);
}

EmergencyRemoval::EmergencyRemoval(const std::filesystem::path& prefix, int width, std::string_view suffix)
    : slot_(claimSlot())
{
  if (slot_ < 0) return;
  Slot& slot = gSlots[slot_];
  slot.width = width < 0 ? 0 : width;
  if (!copyText(slot.path, sizeof slot.path, prefix.native()) || !copyText(slot.suffix, sizeof slot.suffix, suffix)) {
    slot.state.store(kFree, std::memory_order_release);
    slot_ = -1;
    return;
  }
  slot.state.store(kReady, std::memory_order_release);
}

EmergencyRemoval::~EmergencyRemoval()
{
  if (slot_ >= 0) gSlots[slot_].state.store(kFree, std::memory_order_release);
}

void setEmergencyProgramName(const char* name) noexcept
{
  copyText(gProgram, sizeof gProgram, name);
  gStderrIsTerminal.store(::isatty(STDERR_FILENO) != 0, std::memory_order_relaxed);
}

void removeEmergencyFiles() noexcept
{
  for (Slot& slot : gSlots) {
    if (slot.state.load(std::memory_order_acquire) != kReady) continue;
    if (slot.width < 0) {
      ::unlink(slot.path);
    } else {
      removeSequence(slot);
    }
  }
}

void EmergencyExit(std::string_view line, int status) noexcept
{
  removeEmergencyFiles();
  // A live progress bar holds the terminal's current line.
  SignalSafeText text;
  if (gStderrIsTerminal.load(std::memory_order_relaxed)) text.add("\n");
  text.add(gProgram).add(": ").add(line).add("\n");
  writeAll(text.view());
  ::_exit(status);
}

SignalSafeText& SignalSafeText::add(std::string_view text) noexcept
{
  const std::size_t room = sizeof text_ - 1 - length_;
  const std::size_t n = text.size() < room ? text.size() : room;
  std::memcpy(text_ + length_, text.data(), n);
  length_ += n;
  return *this;
}

SignalSafeText& SignalSafeText::add(std::int64_t number) noexcept
{
  char digits[24];
  std::size_t n = 0;
  // Negative values by their magnitude as unsigned, so INT64_MIN works too.
  std::uint64_t magnitude = number < 0 ? 0 - static_cast<std::uint64_t>(number) : static_cast<std::uint64_t>(number);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) add("-");
  while (n > 0 && length_ < sizeof text_ - 1) text_[length_++] = digits[--n];
  return *this;
}

}  // namespace trevo
