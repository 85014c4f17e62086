// What the live player's tests run beside trevo: child processes with an
// environment of their own, a private X server (Xvfb) and a private sound
// server (PulseAudio, or PipeWire), each stopped by its pid; and the frame
// log read back.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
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
  void signal(int number);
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
  // Kills the window manager and the server, as a crash would.
  void stop();

 private:
  std::optional<Child> server_;
  std::string display_;
  std::optional<Child> windowManager_;  // stopped before the server
};

// The sound servers that the tests run under: PulseAudio, and PipeWire
// with wireplumber and pipewire-pulse (Debian 12's desktop default), which
// clients reach through the same PulseAudio protocol.
enum class SoundServerKind { PulseAudio, PipeWire };
const char* soundServerName(SoundServerKind kind);
// The kinds whose programs are installed (PulseAudio always is).
std::vector<SoundServerKind> installedSoundServers();

// A sound server private to the test: runtime, home, configuration and
// state folders inside folder (PipeWire also its own session bus), a null
// sink "test_sink" as the default output and a second, "fake_mic", whose
// monitor is the default input: play440() puts a 440 Hz tone on it. The
// output's monitor is "Monitor of test_sink" on both servers.
class SoundServer {
 public:
  SoundServer(SoundServerKind kind, const std::filesystem::path& folder);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  // XDG_RUNTIME_DIR, HOME and the rest pointing at the server.
  const Environment& environment() const noexcept { return env_; }
  SoundServerKind kind() const noexcept { return kind_; }

  // Kills the server's processes by their pids (as a crash would), and
  // starts them again with the same sinks, on the same socket.
  void stop();
  void start();
  bool running() const noexcept { return !processes_.empty(); }

  // pactl against this server; its status.
  int pactl(const std::vector<std::string>& args);
  // Plays a file into a sink (paplay) until it ends or the child goes.
  Child play(const std::filesystem::path& file, const std::string& sink);
  // The 440 Hz tone on fake_mic, for as long as the server runs or
  // stopMic().
  void play440();
  void stopMic();

 private:
  SoundServerKind kind_;
  std::filesystem::path folder_;
  Environment env_;
  std::optional<Child> bus_;                       // PipeWire's session bus
  std::vector<std::unique_ptr<Child>> processes_;  // in the order they were started
  std::optional<Child> mic_;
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
