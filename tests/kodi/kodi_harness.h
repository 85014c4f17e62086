// Kodi headless for the add-on's tests: a private Xvfb (GLX on Mesa's
// llvmpipe), a private PulseAudio with a null sink, and Kodi itself, each
// started by the test and stopped by its pid, in one folder of the test's
// own: Kodi's home (special://home) there, with the build's add-on linked
// into its addons/, and Kodi's system folders as a tree of links to the
// installed ones without any visualisation (an installed trevo among them)
// or add-on repository, so the only trevo Kodi can find is the build's, no
// dialog asks about the stock visualisations, and nothing is fetched.
// The test talks to Kodi over JSON-RPC on a free loopback port.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "module/module_abi.h"
#include "tests/play/play_harness.h"

namespace trevo::test {

struct KodiOptions {
  int width = 480;
  int height = 270;
  // TREVO_MODULE in Kodi's environment.
  std::string module = TREVO_REAL_MODULE;
  // <setting id="...">...</setting> lines of the add-on's saved settings.
  std::string addonSettings;
  // The root the Debian packages were unpacked into (dpkg-deb -x): its
  // add-on is the system add-on, in place of the build's in the home.
  std::filesystem::path installedRoot;
};

// A screen grab: width x height words 0x00RRGGBB.
struct Screen {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// A screen grab as a PPM file, to look at after a failure.
void saveScreen(const Screen& screen, const std::filesystem::path& file);

class HeadlessKodi {
 public:
  // Starts the servers and Kodi and waits for JSON-RPC. Throws with what
  // failed and the end of Kodi's log.
  HeadlessKodi(const std::filesystem::path& folder, const KodiOptions& options = {});
  // Asks Kodi to quit, then stops whatever still runs by its pid.
  ~HeadlessKodi();
  HeadlessKodi(const HeadlessKodi&) = delete;
  HeadlessKodi& operator=(const HeadlessKodi&) = delete;

  // A JSON-RPC call; returns the result's JSON text, or throws with the
  // error Kodi answered.
  std::string call(const std::string& method, const std::string& params = "{}");
  // A string info label (XBMC.GetInfoLabels).
  std::string infoLabel(const std::string& label);
  // Player.Time in seconds.
  double playerSeconds();

  // Enables the add-on, makes it the visualisation, plays the files as a
  // playlist and shows the visualisation window.
  void playIntoVisualisation(const std::vector<std::filesystem::path>& files);

  Screen screenshot();
  std::string log() const;
  // Where the add-on's test switch writes (TREVO_KODI_DUMP).
  const std::filesystem::path& dumpFolder() const noexcept { return dump_; }
  const std::filesystem::path& homeAddons() const noexcept { return homeAddons_; }

  // Waits until check() holds, at most timeout; false if it never did.
  static bool waitUntil(const std::function<bool()>& check, std::chrono::milliseconds timeout);

 private:
  [[noreturn]] void fail(const std::string& what) const;

  std::filesystem::path folder_;
  std::filesystem::path home_;
  std::filesystem::path homeAddons_;
  std::filesystem::path dump_;
  int port_ = 0;
  std::optional<XServer> x_;
  std::optional<SoundServer> sound_;
  std::optional<Child> kodi_;
  int socket_ = -1;
  int nextId_ = 1;
  std::string pending_;  // bytes read past the last answer
};

// A 44.1 kHz stereo 16-bit WAV of seconds of two tones whose loudness
// swells and falls every second (so the ribbon moves), tagged with title.
void writeSong(const std::filesystem::path& file, double seconds, double leftHz, double rightHz);

// One visualisation instance's test-switch files (see host/kodi/frame_dump.h).
struct Uploaded {
  std::int64_t records = 0;
  int width = 0;
  int height = 0;
  std::uint64_t hash = 0;
};
struct InstanceDump {
  std::filesystem::path folder;
  std::vector<AudioFrame> records;
  std::vector<Uploaded> uploads;
  std::vector<std::string> events;
  // From the events: audio samples per channel received, Render calls (the
  // stop line's figure; 0 before stop) and the records count at each new
  // start of the grid.
  std::int64_t chunkSamples() const;
  std::int64_t renders() const;
  std::vector<std::int64_t> gridStarts() const;
  // Each stretch of one grid: the frames drawn in it and the samples it got.
  struct Segment {
    std::int64_t frames = 0;
    std::int64_t samples = 0;
  };
  std::vector<Segment> segments() const;
  bool has(const std::string& eventPrefix) const;
};
// The instances' folders in the order they were made.
std::vector<InstanceDump> readDumps(const std::filesystem::path& folder);

// Replays the records through a fresh private module at the given size and
// trails (0: none) and returns, for each uploaded frame, whether its hash is
// the replay's; the first mismatch's index in *firstBad.
bool replayMatches(const InstanceDump& dump, double trails, std::string& why);

}  // namespace trevo::test
