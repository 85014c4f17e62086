// What the live player's tests run beside trevo: child processes with an
// environment of their own, a private X server (Xvfb) and a private sound
// server (PulseAudio with a null sink), each stopped by its pid; and the
// frame log read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace trevo::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A process started with the test's environment plus `env` (replacing
// variables of the same name; an empty value removes one), standard output
// and error to files. Stopped (SIGTERM, then SIGKILL) and reaped when the
// object goes, if it still runs.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& out,
        const std::filesystem::path& err);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const noexcept { return pid_; }
  // The exit status (128 + signal for a signal), or none if it still runs
  // after `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Runs a program to its end (at most `timeout`) and returns its status.
int runProgram(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& folder,
               std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::string readText(const std::filesystem::path& file);

// Xvfb on a display number it picks itself, one screen of width x height,
// with a small window manager (evilwm): fullscreen is something a program
// asks of the window manager.
class XServer {
 public:
  XServer(int width, int height, const std::filesystem::path& folder);
  const std::string& display() const noexcept { return display_; }

 private:
  std::optional<Child> server_;
  std::string display_;
  std::optional<Child> windowManager_;  // stopped before the server
};

// PulseAudio, private to the test: runtime and home folders inside folder,
// a null sink "test_sink" as the default output and a 440 Hz sine source
// "fake_mic" as the default input.
class SoundServer {
 public:
  explicit SoundServer(const std::filesystem::path& folder);
  // XDG_RUNTIME_DIR and HOME pointing at the server.
  const Environment& environment() const noexcept { return env_; }

 private:
  Environment env_;
  std::optional<Child> server_;
};

struct LoggedFrame {
  std::int64_t frame = 0;
  std::int64_t position = 0;
  double wall = 0;
  std::int64_t behind = 0;
  int band = 0;
};
std::vector<LoggedFrame> readFrameLog(const std::filesystem::path& file);

}  // namespace trevo::test
