// Child processes and private servers for the live player's tests.
#include "tests/play/play_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

// POSIX leaves the declaration of environ to the program. Child takes it as the base of each
// environment it builds.
extern char** environ;

namespace trevo::test {
namespace {

// Collects a child's end as a shell would report it: the exit status, or 128 plus the signal
// number, so SIGKILL gives 137. Without block, a child still running gives nullopt, as does a
// failed waitpid. A child can be collected only once, so callers that need the result later must
// store it.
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
  // Starts from this process's own variables and lays env over them. The map leaves one entry for
  // each name, so an override replaces the inherited value instead of standing beside it.
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : env) {
    // An empty value means the variable is removed, not set to nothing; SoundServer relies on this
    // for PULSE_SERVER and DISPLAY.
    if (value.empty()) {
      vars.erase(name);
    } else {
      vars[name] = value;
    }
  }
  std::vector<std::string> entries;
  for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
  // posix_spawnp takes null-terminated arrays of pointers to writable text. The pointers lead into
  // entries and args, so neither vector may change between here and the spawn.
  std::vector<char*> envp;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& a : args) argp.push_back(a.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With /dev/null as input a child that reads gets end of file at once instead of waiting on the
  // terminal. No other descriptor is closed, which is how Xvfb inherits its pipe.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Both logs are truncated at each start, so starting a program again on the same files drops
  // what the previous one wrote.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns its error number instead of setting errno.
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
}

// Asks with SIGTERM, polls for about 2 s (100 x 20 ms), then kills and waits without limit, so no
// process or zombie outlives the object. The pid_ test matters because kill treats 0 and negative
// numbers as groups of processes.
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

// Sends nothing once the end has been collected, since the system may by then have given the pid
// to another process.
void Child::signal(int number)
{
  if (!status_ && pid_ > 0) kill(pid_, number);
}

// Polls every 10 ms until the child ends or the time is up. The child is checked before the clock,
// so a timeout of 0 still looks once, which callers use to ask whether it has ended. nullopt means
// still running; later calls return the stored status.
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

// Runs a program to its end and returns its status; a status other than 0 is not an exception.
// Each call overwrites stdout.txt and stderr.txt in the folder, so read them before the next call.
// After a timeout it throws, and Child's destructor ends the program.
int runProgram(const std::vector<std::string>& argv, const Environment& env, const std::filesystem::path& folder,
               std::chrono::milliseconds timeout)
{
  Child child(argv, env, folder / "stdout.txt", folder / "stderr.txt");
  const auto status = child.wait(timeout);
  if (!status) throw std::runtime_error(argv[0] + " did not finish in time");
  return *status;
}

// A file that cannot be opened gives empty text, so error messages can quote a log that was never
// written.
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
  // Our copy of the write end has to go, or the read below would never see end of file if Xvfb
  // died without writing a number.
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
    // About 2 s of pauses, plus the time the xprop runs themselves take.
    if (i == 100)
      throw std::runtime_error("Xvfb does not answer on " + display_ + ": " + readText(folder / "xvfb.err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  // evilwm looks for a font it may never use; "fixed" is built into X.
  windowManager_.emplace(std::vector<std::string>{"evilwm", "-fn", "fixed"}, Environment{{"DISPLAY", display_}},
                         folder / "wm.out", folder / "wm.err");
  // xprop can succeed without the property being there, so its output is searched as well. wait(0)
  // holds a value as soon as evilwm has ended, even with status 0, and stops the loop early.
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

void XServer::stop()
{
  // The window manager goes first, while its server still answers. The server is then killed
  // outright, so remaining clients lose their display without warning. A second call does nothing.
  windowManager_.reset();
  if (server_) server_->signal(SIGKILL);
  server_.reset();
}

namespace {

bool onPath(const std::string& program)
{
  const char* path = std::getenv("PATH");
  // An unset PATH is read as an empty one, and the program counts as not found. Empty entries are
  // skipped.
  std::istringstream dirs(path != nullptr ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && access((std::filesystem::path(dir) / program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

}  // namespace

const char* soundServerName(SoundServerKind kind)
{
  return kind == SoundServerKind::PipeWire ? "PipeWire" : "PulseAudio";
}

std::vector<SoundServerKind> installedSoundServers()
{
  // PulseAudio is listed without a look at PATH, so its absence shows up as a server that fails to
  // start. PipeWire is listed only when all four programs it needs are there.
  std::vector<SoundServerKind> kinds{SoundServerKind::PulseAudio};
  if (onPath("pipewire") && onPath("wireplumber") && onPath("pipewire-pulse") && onPath("dbus-daemon")) {
    kinds.push_back(SoundServerKind::PipeWire);
  }
  return kinds;
}

SoundServer::SoundServer(SoundServerKind kind, const std::filesystem::path& folder)
    : kind_(kind), folder_(folder / (kind == SoundServerKind::PipeWire ? "pipewire" : "pulse"))
{
  const auto runtime = folder_ / "runtime";
  for (const char* sub : {"runtime", "home", "config", "state"}) std::filesystem::create_directories(folder_ / sub);
  // owner_all is mode 0700: the XDG rules want the runtime folder open to its owner alone.
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  // PULSE_SERVER unset, not empty: an empty one is a server name clients
  // fail on. No display: clients would look for a server through X.
  env_ = {{"XDG_RUNTIME_DIR", runtime.string()},
          {"HOME", (folder_ / "home").string()},
          {"XDG_CONFIG_HOME", (folder_ / "config").string()},
          {"XDG_STATE_HOME", (folder_ / "state").string()},
          {"PULSE_SERVER", ""},
          {"DISPLAY", ""}};
  if (kind_ == SoundServerKind::PipeWire) {
    // wireplumber gives up without a session bus: one of our own.
    const std::string bus = "unix:path=" + (folder_ / "bus").string();
    // Added before anything is spawned, since each child gets env_ as it stands at its start.
    env_.push_back({"DBUS_SESSION_BUS_ADDRESS", bus});
    bus_.emplace(std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + bus},
                 env_, folder_ / "dbus.out", folder_ / "dbus.err");
    // The socket's appearance shows that the bus is listening; the wait gives up after about 2 s
    // (200 x 10 ms).
    for (int i = 0; !std::filesystem::exists(folder_ / "bus"); ++i) {
      if (i == 200) throw std::runtime_error("dbus-daemon did not start: " + readText(folder_ / "dbus.err"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  start();
}

// The microphone's player goes first, then the servers, and the bus last because wireplumber
// depends on it.
SoundServer::~SoundServer()
{
  mic_.reset();
  stop();
  bus_.reset();
}

void SoundServer::start()
{
  if (running()) return;
  const auto spawn = [&](std::vector<std::string> argv, const std::string& log) {
    // The order of the spawns matters: for PipeWire, index 1 must be wireplumber and the last
    // entry pipewire-pulse, because the restarts below find them by position.
    processes_.push_back(std::make_unique<Child>(argv, env_, folder_ / (log + ".out"), folder_ / (log + ".err")));
  };
  if (kind_ == SoundServerKind::PulseAudio) {
    // With -n PulseAudio loads no default script, so it has just the module named here, and an
    // idle time of -1 keeps it running without clients.
    spawn({"pulseaudio", "--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
           "--load=module-native-protocol-unix"},
          "pulse");
  } else {
    // A server killed before leaves its socket behind: wireplumber would
    // take it for the new one's and give up before that one is there.
    std::error_code ignored;
    std::filesystem::remove(folder_ / "runtime" / "pipewire-0", ignored);
    std::filesystem::remove(folder_ / "runtime" / "pipewire-0.lock", ignored);
    spawn({"pipewire"}, "pipewire");
    for (int i = 0; !std::filesystem::exists(folder_ / "runtime" / "pipewire-0"); ++i) {
      if (i == 200) throw std::runtime_error("pipewire did not start: " + readText(folder_ / "pipewire.err"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    spawn({"wireplumber"}, "wireplumber");
    spawn({"pipewire-pulse"}, "pipewire-pulse");
  }
  // pactl info succeeds only once the server answers, so its status is the readiness check, for up
  // to 200 tries with 25 ms between them.
  for (int i = 0; pactl({"info"}) != 0; ++i) {
    // pipewire-pulse has failed to take its socket folder on a first
    // start beside wireplumber; a second start takes it.
    if (kind_ == SoundServerKind::PipeWire && processes_.back()->wait(std::chrono::milliseconds(0))) {
      processes_.pop_back();
      spawn({"pipewire-pulse"}, "pipewire-pulse");
    }
    if (i == 200) {
      throw std::runtime_error(
          std::string(soundServerName(kind_)) + " did not start: " +
          readText(folder_ / (kind_ == SoundServerKind::PulseAudio ? "pulse.err" : "pipewire-pulse.err")));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Modules live only as long as their server, so both sinks are made again at each start. What is
  // played into fake_mic comes out of its monitor, which becomes the default source and so acts as
  // the microphone.
  for (const char* sink : {"test_sink", "fake_mic"}) {
    if (pactl({"load-module", "module-null-sink", std::string("sink_name=") + sink,
               std::string("sink_properties=device.description=") + sink}) != 0) {
      throw std::runtime_error(std::string("pactl could not add the sink ") + sink);
    }
  }
  // wireplumber may take a moment to see a new sink before it can be made
  // the default: on two busy cores, several seconds after a restart.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The source is tried only after the sink has been accepted, and a failure of either repeats
  // both, which does no harm.
  while (pactl({"set-default-sink", "test_sink"}) != 0 || pactl({"set-default-source", "fake_mic.monitor"}) != 0) {
    if (kind_ == SoundServerKind::PipeWire && processes_[1]->wait(std::chrono::milliseconds(0))) {
      // wireplumber gave up (it found no server in time): once more.
      processes_[1] = std::make_unique<Child>(std::vector<std::string>{"wireplumber"}, env_,
                                              folder_ / "wireplumber.out", folder_ / "wireplumber.err");
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("pactl could not set the defaults: " + readText(folder_ / "wireplumber.err"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void SoundServer::stop()
{
  mic_.reset();
  // A crash, not a shutdown: clients see the socket close under them.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) (*it)->signal(SIGKILL);
  // All of them are signalled before any is waited for, so none gets time to react to the loss of
  // another.
  for (auto it = processes_.rbegin(); it != processes_.rend(); ++it) (*it)->wait(std::chrono::seconds(5));
  processes_.clear();
}

int SoundServer::pactl(const std::vector<std::string>& args)
{
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // Shares stdout.txt and stderr.txt in folder_ with each other call, so only the latest output
  // can be read.
  return runProgram(argv, env_, folder_);
}

// The caller owns the player: playback stops when the returned Child is destroyed, so keep it for
// as long as the sound is needed.
Child SoundServer::play(const std::filesystem::path& file, const std::string& sink)
{
  return Child({"paplay", "--latency-msec=30", "--device=" + sink, file.string()}, env_, folder_ / "paplay.out",
               folder_ / "paplay.err");
}

// Plays a 440 Hz tone into fake_mic, from the beginning again if one is playing. The file is made
// once and reused; it lasts 60 s, after which the microphone falls silent by itself.
void SoundServer::play440()
{
  const auto tone = folder_ / "tone440.wav";
  if (!std::filesystem::exists(tone)) {
    if (runProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=60",
                    tone.string()},
                   {}, folder_) != 0) {
      throw std::runtime_error("ffmpeg could not make the 440 Hz tone");
    }
  }
  mic_.reset();
  mic_.emplace(std::vector<std::string>{"paplay", "--latency-msec=30", "--device=fake_mic", tone.string()}, env_,
               folder_ / "mic.out", folder_ / "mic.err");
}

void SoundServer::stopMic()
{
  mic_.reset();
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
    // A line with fewer than five readable fields is dropped, such as a last line still being
    // written; anything after the fifth is ignored.
    if (fields) frames.push_back(f);
  }
  return frames;
}

}  // namespace trevo::test
