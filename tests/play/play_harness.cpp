// Child processes and private servers for the live player's tests.
#include "tests/play/play_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace trevo::test {
namespace {

std::optional<int> reap(pid_t pid, bool block)
{
  int status = 0;
  const pid_t got = waitpid(pid, &status, block ? 0 : WNOHANG);
  if (got != pid) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& out,
             const std::filesystem::path& err)
{
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
}

Child::~Child()
{
  if (status_ || pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100 && !status_; ++i) {
    status_ = reap(pid_, false);
    if (!status_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!status_) {
    kill(pid_, SIGKILL);
    reap(pid_, true);
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout)
{
  const auto until = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    status_ = reap(pid_, false);
    if (status_ || std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status_;
}

int runProgram(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& folder,
               std::chrono::milliseconds timeout)
{
  Child child(argv, env, folder / "stdout.txt", folder / "stderr.txt");
  const auto status = child.wait(timeout);
  if (!status) throw std::runtime_error(argv[0] + " did not finish in time");
  return *status;
}

std::string readText(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

XServer::XServer(int width, int height, const std::filesystem::path& folder)
{
  // Xvfb picks a free display and writes its number to the pipe.
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe");
  server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp", "-screen",
                                           "0", std::to_string(width) + "x" + std::to_string(height) + "x24"},
                  Environment{}, folder / "xvfb.out", folder / "xvfb.err");
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start: " + readText(folder / "xvfb.err"));
  display_ = ":" + number;
  // The number can come before the server answers on a loaded machine.
  for (int i = 0;
       runProgram({"xprop", "-root", "-len", "0", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", display_}}, folder) != 0;
       ++i) {
    if (i == 100)
      throw std::runtime_error("Xvfb does not answer on " + display_ + ": " + readText(folder / "xvfb.err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // evilwm looks for a font it may never use; "fixed" is built into X.
  windowManager_.emplace(std::vector<std::string>{"evilwm", "-fn", "fixed"}, Environment{{"DISPLAY", display_}},
                         folder / "wm.out", folder / "wm.err");
  for (int i = 0;; ++i) {
    // The window manager announces itself on the root window.
    if (runProgram({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, {{"DISPLAY", display_}}, folder) == 0 &&
        readText(folder / "stdout.txt").find("window id") != std::string::npos) {
      break;
    }
    if (i == 100 || windowManager_->wait(std::chrono::milliseconds(0))) {
      throw std::runtime_error("evilwm did not start: " + readText(folder / "wm.err"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

SoundServer::SoundServer(const std::filesystem::path& folder)
{
  const auto runtime = folder / "pulse-runtime";
  const auto home = folder / "pulse-home";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(home);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  env_ = {{"XDG_RUNTIME_DIR", runtime.string()}, {"HOME", home.string()}, {"PULSE_SERVER", ""}};
  server_.emplace(
      std::vector<std::string>{"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                               "--load=module-native-protocol-unix", "--load=module-null-sink sink_name=test_sink",
                               "--load=module-sine-source source_name=fake_mic frequency=440"},
      env_, folder / "pulse.out", folder / "pulse.err");
  for (int i = 0;; ++i) {
    if (runProgram({"pactl", "info"}, env_, folder) == 0) break;
    if (i == 100) throw std::runtime_error("PulseAudio did not start: " + readText(folder / "pulse.err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (runProgram({"pactl", "set-default-sink", "test_sink"}, env_, folder) != 0 ||
      runProgram({"pactl", "set-default-source", "fake_mic"}, env_, folder) != 0) {
    throw std::runtime_error("pactl could not set the defaults");
  }
}

std::vector<LoggedFrame> readFrameLog(const std::filesystem::path& file)
{
  std::vector<LoggedFrame> frames;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    LoggedFrame f;
    fields >> f.frame >> f.position >> f.wall >> f.behind >> f.band;
    if (fields) frames.push_back(f);
  }
  return frames;
}

}  // namespace trevo::test
