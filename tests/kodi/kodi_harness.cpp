// Kodi headless, its servers, its JSON-RPC, and the add-on's dumps read back.
#include "tests/kodi/kodi_harness.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "host/common/fnv1a.h"
#include "host/common/frame_timing.h"
#include "host/visual/loaded_visualiser.h"

namespace trevo::test {
namespace {

namespace fs = std::filesystem;

int freeLoopbackPort()
{
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t size = sizeof address;
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(s);
    throw std::runtime_error("no free loopback port");
  }
  ::close(s);
  return ntohs(address.sin_port);
}

int connectLoopback(int port)
{
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    return -1;
  }
  return s;
}

void writeText(const fs::path& file, const std::string& text)
{
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// A folder of links to everything in `from`, except what skip names.
void linkTree(const fs::path& from, const fs::path& to, const std::function<bool(const std::string&)>& skip)
{
  fs::create_directories(to);
  for (const auto& entry : fs::directory_iterator(from)) {
    const std::string name = entry.path().filename().string();
    if (!skip(name)) fs::create_directory_symlink(entry.path(), to / name);
  }
}

// The end of one JSON value (an object) that starts at text[0], or npos.
std::size_t objectEnd(const std::string& text)
{
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return i + 1;
    }
  }
  return std::string::npos;
}

// The first string or number value of "key" in json, as its text.
std::string jsonValue(const std::string& json, const std::string& key)
{
  const std::string quoted = "\"" + key + "\":";
  auto at = json.find(quoted);
  if (at == std::string::npos) return {};
  at += quoted.size();
  if (json[at] == '"') {
    const auto end = json.find('"', at + 1);
    return json.substr(at + 1, end - at - 1);
  }
  const auto end = json.find_first_of(",}]", at);
  return json.substr(at, end - at);
}

}  // namespace

void saveScreen(const Screen& screen, const fs::path& file)
{
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << screen.width << " " << screen.height << "\n255\n";
  for (const std::uint32_t p : screen.pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    out.write(rgb, 3);
  }
}

HeadlessKodi::HeadlessKodi(const fs::path& folder, const KodiOptions& options) : folder_(folder)
{
  fs::remove_all(folder_);
  fs::create_directories(folder_ / "x");
  fs::create_directories(folder_ / "sound");
  dump_ = folder_ / "dump";
  home_ = folder_ / "home";
  const fs::path kodiHome = home_ / ".kodi";
  homeAddons_ = kodiHome / "addons";
  fs::create_directories(homeAddons_);
  if (options.installedRoot.empty())
    fs::create_directory_symlink(TREVO_KODI_ADDON_DIR, homeAddons_ / "visualization.trevo");
  port_ = freeLoopbackPort();
  writeText(kodiHome / "userdata" / "advancedsettings.xml", "<advancedsettings version=\"1.0\">\n  <jsonrpc><tcpport>" +
                                                                std::to_string(port_) +
                                                                "</tcpport></jsonrpc>\n</advancedsettings>\n");
  // Nothing that looks outside: no feeds, no add-on updates, no zeroconf,
  // UPnP or WS-Discovery (which would call out on the local network).
  writeText(kodiHome / "userdata" / "guisettings.xml",
            "<settings version=\"2\">\n"
            "  <setting id=\"lookandfeel.enablerssfeeds\">false</setting>\n"
            "  <setting id=\"general.addonupdates\">2</setting>\n"
            "  <setting id=\"general.addonnotifications\">false</setting>\n"
            "  <setting id=\"services.zeroconf\">false</setting>\n"
            "  <setting id=\"services.upnp\">false</setting>\n"
            "  <setting id=\"services.wsdiscovery\">false</setting>\n"
            "  <setting id=\"services.esenabled\">true</setting>\n"
            "</settings>\n");
  if (!options.addonSettings.empty()) {
    writeText(kodiHome / "userdata" / "addon_data" / "visualization.trevo" / "settings.xml",
              "<settings version=\"2\">\n" + options.addonSettings + "\n</settings>\n");
  }
  // Kodi's own folders without any installed trevo, the repository, and the
  // other visualisations (Kodi asks at start whether to enable those).
  const auto notOurs = [](const std::string& name) {
    return name.rfind("visualization.", 0) == 0 || name.rfind("repository.", 0) == 0;
  };
  const fs::path system = folder_ / "kodi";
  linkTree(TREVO_KODI_DATA, system / "share", [](const std::string& name) { return name == "addons"; });
  linkTree(fs::path(TREVO_KODI_DATA) / "addons", system / "share" / "addons", notOurs);
  linkTree(TREVO_KODI_LIB, system / "bin", [](const std::string& name) { return name == "addons"; });
  linkTree(fs::path(TREVO_KODI_LIB) / "addons", system / "bin" / "addons", notOurs);
  if (!options.installedRoot.empty()) {
    const fs::path root = options.installedRoot;
    fs::create_directory_symlink(root / fs::path(TREVO_KODI_DATA).relative_path() / "addons" / "visualization.trevo",
                                 system / "share" / "addons" / "visualization.trevo");
    fs::create_directory_symlink(root / fs::path(TREVO_KODI_LIB).relative_path() / "addons" / "visualization.trevo",
                                 system / "bin" / "addons" / "visualization.trevo");
  }

  x_.emplace(options.width, options.height, folder_ / "x");
  sound_.emplace(SoundServerKind::PulseAudio, folder_ / "sound");
  Environment env = sound_->environment();
  for (auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"HOME", home_.string()},
           {"DISPLAY", x_->display()},
           {"KODI_AE_SINK", "PULSE"},
           {"KODI_HOME", (system / "share").string()},
           {"KODI_BIN_HOME", (system / "bin").string()},
           {"KODI_BINADDON_PATH", (system / "bin" / "addons").string()},
           {"TREVO_MODULE", options.module},  // empty: unset
           {"TREVO_KODI_DUMP", dump_.string()},
       }) {
    env.emplace_back(name, value);
  }
  // A sanitizer build's add-on needs its runtime first in Kodi's process.
  if (std::string(TREVO_KODI_PRELOAD).size() > 0) {
    env.emplace_back("LD_PRELOAD", TREVO_KODI_PRELOAD);
    env.emplace_back("ASAN_OPTIONS", "detect_leaks=0:halt_on_error=1");
  }
  kodi_.emplace(std::vector<std::string>{TREVO_KODI_BIN, "--windowing=x11"}, env, folder_ / "kodi.out",
                folder_ / "kodi.err");
  const bool answered = waitUntil(
      [&] {
        if (kodi_->wait(std::chrono::milliseconds(0))) return true;
        socket_ = connectLoopback(port_);
        return socket_ >= 0;
      },
      std::chrono::seconds(60));
  if (!answered || socket_ < 0) fail("Kodi did not answer JSON-RPC on port " + std::to_string(port_));
}

HeadlessKodi::~HeadlessKodi()
{
  if (socket_ >= 0) {
    try {
      call("Application.Quit");
    } catch (const std::exception&) {
      // Stopped by its pid below.
    }
    ::close(socket_);
  }
  if (kodi_ && !kodi_->wait(std::chrono::seconds(20))) kodi_.reset();
  kodi_.reset();
  sound_.reset();
  x_.reset();
}

void HeadlessKodi::fail(const std::string& what) const
{
  std::string tail = log();
  if (tail.size() > 3000) tail = tail.substr(tail.size() - 3000);
  throw std::runtime_error(what + "\n" + readText(folder_ / "kodi.err") + "\n" + tail);
}

std::string HeadlessKodi::log() const
{
  return readText(home_ / ".kodi" / "temp" / "kodi.log");
}

std::string HeadlessKodi::call(const std::string& method, const std::string& params)
{
  const int id = nextId_++;
  const std::string request =
      "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params + "}";
  if (::send(socket_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
    fail("JSON-RPC " + method + ": the connection broke");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    // Whole objects first: answers and Kodi's notifications, in any order.
    while (!pending_.empty()) {
      const auto start = pending_.find('{');
      if (start == std::string::npos) {
        pending_.clear();
        break;
      }
      pending_.erase(0, start);
      const auto end = objectEnd(pending_);
      if (end == std::string::npos) break;
      const std::string object = pending_.substr(0, end);
      pending_.erase(0, end);
      if (jsonValue(object, "id") != std::to_string(id)) continue;
      if (object.find("\"error\":") != std::string::npos) fail("JSON-RPC " + method + " " + params + ": " + object);
      const auto result = object.find("\"result\":");
      if (result == std::string::npos) return {};
      return object.substr(result + 9, object.rfind('}') - result - 9);
    }
    if (std::chrono::steady_clock::now() > deadline) fail("JSON-RPC " + method + ": no answer");
    pollfd p{socket_, POLLIN, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
    if (got <= 0) fail("JSON-RPC " + method + ": Kodi closed the connection");
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string HeadlessKodi::infoLabel(const std::string& label)
{
  return jsonValue(call("XBMC.GetInfoLabels", "{\"labels\":[\"" + label + "\"]}"), label);
}

double HeadlessKodi::playerSeconds()
{
  const std::string players = call("Player.GetActivePlayers");
  if (players.find("\"playerid\"") == std::string::npos) return -1;
  const std::string t = call("Player.GetProperties", "{\"playerid\":0,\"properties\":[\"time\"]}");
  return std::stod(jsonValue(t, "hours")) * 3600 + std::stod(jsonValue(t, "minutes")) * 60 +
         std::stod(jsonValue(t, "seconds")) + std::stod(jsonValue(t, "milliseconds")) / 1000;
}

void HeadlessKodi::playIntoVisualisation(const std::vector<fs::path>& files)
{
  // Enabled, and then chosen: Kodi would otherwise start with the default
  // visualisation and ask whether to enable it.
  call("Addons.SetAddonEnabled", R"({"addonid":"visualization.trevo","enabled":true})");
  if (!waitUntil(
          [&] {
            return call("Addons.GetAddonDetails", R"({"addonid":"visualization.trevo","properties":["enabled"]})")
                       .find("\"enabled\":true") != std::string::npos;
          },
          std::chrono::seconds(10)))
    fail("Kodi did not enable the add-on");
  call("Settings.SetSettingValue", R"({"setting":"musicplayer.visualisation","value":"visualization.trevo"})");
  if (!waitUntil(
          [&] {
            return jsonValue(call("Settings.GetSettingValue", R"({"setting":"musicplayer.visualisation"})"), "value") ==
                   "visualization.trevo";
          },
          std::chrono::seconds(10)))
    fail("Kodi did not take trevo as its visualisation");
  call("Playlist.Clear", R"({"playlistid":0})");
  std::string items;
  for (const fs::path& file : files)
    items += std::string(items.empty() ? "" : ",") + "{\"file\":\"" + file.string() + "\"}";
  call("Playlist.Add", "{\"playlistid\":0,\"item\":[" + items + "]}");
  call("Player.Open", R"({"item":{"playlistid":0,"position":0}})");
  if (!waitUntil([&] { return playerSeconds() >= 0; }, std::chrono::seconds(20))) fail("Kodi did not play");
  call("GUI.ActivateWindow", R"({"window":"visualisation"})");
  std::string window;
  if (!waitUntil(
          [&] {
            window = infoLabel("System.CurrentWindow");
            // Kodi asks at start whether to enable a new add-on it found
            // disabled, the build's among them; it is enabled already, and
            // the question keeps other windows away.
            if (window == "Yes / No dialog") {
              call("Input.Back");
              call("GUI.ActivateWindow", R"({"window":"visualisation"})");
            }
            return window == "Audio visualisation";
          },
          std::chrono::seconds(20))) {
    saveScreen(screenshot(), folder_ / "screen.ppm");
    fail("Kodi did not show the visualisation window (it shows \"" + window + "\"; see " +
         (folder_ / "screen.ppm").string() + ")");
  }
}

Screen HeadlessKodi::screenshot()
{
  Display* display = XOpenDisplay(x_->display().c_str());
  if (display == nullptr) fail("cannot open " + x_->display());
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  Screen screen;
  screen.width = attributes.width;
  screen.height = attributes.height;
  screen.pixels.resize(static_cast<std::size_t>(screen.width) * static_cast<std::size_t>(screen.height));
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x)
      screen.pixels[static_cast<std::size_t>(y * screen.width + x)] =
          static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0x00ffffffU;
  XDestroyImage(image);
  XCloseDisplay(display);
  return screen;
}

bool HeadlessKodi::waitUntil(const std::function<bool()>& check, std::chrono::milliseconds timeout)
{
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!check()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

void writeSong(const fs::path& file, double seconds, double leftHz, double rightHz)
{
  const auto frames = static_cast<std::uint32_t>(seconds * kWorkingRate);
  const std::uint32_t bytes = frames * 4;
  std::ofstream out(file, std::ios::binary);
  const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  out.write("RIFF", 4);
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(2);
  u32(kWorkingRate);
  u32(kWorkingRate * 4);
  u16(4);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kWorkingRate;
    const double swell = 0.15 + 0.7 * std::fabs(std::sin(M_PI * t));
    u16(static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::lround(32767 * swell * std::sin(2 * M_PI * leftHz * t)))));
    u16(static_cast<std::uint16_t>(
        static_cast<std::int16_t>(std::lround(32767 * swell * std::sin(2 * M_PI * rightHz * t)))));
  }
}

std::int64_t InstanceDump::chunkSamples() const
{
  std::int64_t samples = 0;
  for (const std::string& e : events)
    if (e.rfind("chunk ", 0) == 0) samples += std::stoll(e.substr(6));
  return samples;
}

std::int64_t InstanceDump::renders() const
{
  for (const std::string& e : events)
    if (e.rfind("stop ", 0) == 0) return std::stoll(e.substr(5));
  return 0;
}

std::vector<std::int64_t> InstanceDump::gridStarts() const
{
  std::vector<std::int64_t> starts;
  for (const std::string& e : events)
    if (e.rfind("grid ", 0) == 0) starts.push_back(std::stoll(e.substr(5)));
  return starts;
}

std::vector<InstanceDump::Segment> InstanceDump::segments() const
{
  // A grid line follows the chunk that began its grid.
  std::vector<Segment> out;
  std::int64_t lastChunk = 0;
  for (const std::string& e : events) {
    if (e.rfind("chunk ", 0) == 0) {
      lastChunk = std::stoll(e.substr(6));
      if (!out.empty()) out.back().samples += lastChunk;
    } else if (e.rfind("grid ", 0) == 0) {
      const std::int64_t at = std::stoll(e.substr(5));
      if (!out.empty()) {
        out.back().samples -= lastChunk;
        out.back().frames = at - out.back().frames;
      }
      out.push_back({at, lastChunk});
    }
  }
  if (!out.empty()) out.back().frames = static_cast<std::int64_t>(records.size()) - out.back().frames;
  return out;
}

bool InstanceDump::has(const std::string& eventPrefix) const
{
  return std::any_of(events.begin(), events.end(), [&](const std::string& e) { return e.rfind(eventPrefix, 0) == 0; });
}

std::vector<InstanceDump> readDumps(const fs::path& folder)
{
  std::map<int, fs::path> folders;
  if (fs::exists(folder))
    for (const auto& entry : fs::directory_iterator(folder))
      folders[std::stoi(entry.path().filename().string())] = entry.path();
  std::vector<InstanceDump> dumps;
  for (const auto& [n, path] : folders) {
    InstanceDump d;
    d.folder = path;
    std::ifstream records(path / "records", std::ios::binary);
    AudioFrame record{};
    while (records.read(reinterpret_cast<char*>(&record), sizeof record)) d.records.push_back(record);
    std::ifstream frames(path / "frames.txt");
    std::string line;
    while (std::getline(frames, line)) {
      Uploaded u;
      std::istringstream fields(line);
      fields >> u.records >> u.width >> u.height >> std::hex >> u.hash;
      if (fields) d.uploads.push_back(u);
    }
    std::ifstream events(path / "events.txt");
    while (std::getline(events, line)) d.events.push_back(line);
    dumps.push_back(std::move(d));
  }
  return dumps;
}

bool replayMatches(const InstanceDump& dump, double trails, std::string& why)
{
  if (dump.uploads.empty()) {
    why = "no frames uploaded";
    return false;
  }
  VisualiserSettings settings;
  if (trails > 0) settings.trails = static_cast<float>(trails);
  LoadedVisualiser visualiser({TREVO_REAL_MODULE, ModuleInstance::Private}, settings);
  const int width = dump.uploads.front().width;
  const int height = dump.uploads.front().height;
  std::vector<std::uint32_t> canvas(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  std::int64_t drawn = 0;
  for (const Uploaded& u : dump.uploads) {
    if (u.records > static_cast<std::int64_t>(dump.records.size())) {
      why = "an upload after record " + std::to_string(u.records) + " of " + std::to_string(dump.records.size());
      return false;
    }
    while (drawn < u.records)
      visualiser.replay(canvas.data(), width, height, width, dump.records[static_cast<std::size_t>(drawn++)]);
    Fnv1a64 hash;
    hash.addWords(canvas);
    if (hash.value() != u.hash) {
      why = "the frame uploaded after record " + std::to_string(u.records) + " is not the replay's";
      return false;
    }
  }
  return true;
}

}  // namespace trevo::test
