// Ending the process at once from a signal handler (an interrupt, a crash in
// the module, the module calling exit) without leaving half-written files:
// the files to remove are registered beforehand, and the exit removes them,
// writes one line to standard error and calls _exit. Everything the exit
// does is async-signal-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace trevo {

// Registers a file, or a numbered sequence of files, for removal by
// EmergencyExit while this object lives. A sequence is the files
// prefix + N + suffix for N = 0, 1, ... (N zero-padded to width digits),
// written in order from 0, so the first missing one ends it.
class EmergencyRemoval {
 public:
  explicit EmergencyRemoval(const std::filesystem::path& file);
  EmergencyRemoval(const std::filesystem::path& prefix, int width, std::string_view suffix);
  ~EmergencyRemoval();
  EmergencyRemoval(const EmergencyRemoval&) = delete;
  EmergencyRemoval& operator=(const EmergencyRemoval&) = delete;

 private:
  int slot_ = -1;  // -1: too many registrations or too long a name; the
                   // normal clean-up still removes the file
};

// Names the program in emergency lines ("trevo: ...") and notes whether
// standard error is a terminal, where a progress bar may hold the line.
void setEmergencyProgramName(const char* name) noexcept;

// Removes every registered file (async-signal-safe).
void removeEmergencyFiles() noexcept;

// Removes every registered file, writes "PROGRAM: " + line on a line of its
// own to standard error and ends the process with status. Safe to call from
// a signal handler on any thread.
[[noreturn]] void EmergencyExit(std::string_view line, int status) noexcept;

// A fixed buffer for composing an emergency line without allocating.
class SignalSafeText {
 public:
  SignalSafeText& add(std::string_view text) noexcept;
  SignalSafeText& add(std::int64_t number) noexcept;
  std::string_view view() const noexcept { return {text_, length_}; }

 private:
  char text_[256] = {};
  std::size_t length_ = 0;
};

}  // namespace trevo
