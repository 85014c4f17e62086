// libvlc as a test's player: a private instance that finds the plugin of the
// build through VLC_PLUGIN_PATH (a temporary folder with its own plugins
// cache), plays a file with the sound to nowhere (adummy) and the pictures
// into memory (RV32 at a fixed size), and keeps every distinct picture and
// every line of VLC's log, and the error dialogs VLC asks its interface to
// show.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace trevo::test {

struct ErrorDialog {
  std::string title, text;
};

struct Shown {
  std::vector<std::uint32_t> pixels;         // 0x00RRGGBB
  std::chrono::steady_clock::time_point at;  // when VLC first showed it
};

// A libvlc instance and a media player of its own; the plugin folder is made
// on first use.
class VlcPlayer {
 public:
  // options: the trevo-* options and any other VLC option, as "--name=value";
  // plugins: the folder VLC_PLUGIN_PATH names (none: the build's plugin in a
  // folder of its own, with its cache).
  VlcPlayer(int width, int height, const std::vector<std::string>& options, std::filesystem::path plugins = {});
  ~VlcPlayer();
  VlcPlayer(const VlcPlayer&) = delete;
  VlcPlayer& operator=(const VlcPlayer&) = delete;

  // The sound to memory instead of adummy, at this rate and channel count,
  // in the 16 bits that VLC's memory output takes: before start.
  void keepSound(int rate, int channels);
  void start(const std::filesystem::path& file);
  // Waits for the end of the media (or a timeout, which fails the test).
  void waitForEnd(std::chrono::seconds timeout = std::chrono::seconds(60));
  // Waits until at least count distinct pictures were shown.
  bool waitForPictures(std::size_t count, std::chrono::seconds timeout = std::chrono::seconds(30));
  void seekTo(std::int64_t milliseconds);
  void stop();

  // Distinct pictures in the order shown: a picture equal to the one before
  // it (the video output showing its last picture again) is not kept.
  std::vector<Shown> pictures() const;
  std::vector<std::string> log() const;
  // The error dialogs of this player's VLC, as an interface gets them.
  std::vector<ErrorDialog> errorDialogs() const;
  // What reached the sound output (keepSound), interleaved, in [-1, 1).
  std::vector<float> sound() const;
  // How far the playback went, by VLC's clock, in milliseconds.
  std::int64_t playedMs() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trevo::test
