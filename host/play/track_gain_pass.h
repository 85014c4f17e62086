// The track gain's first pass, run beside the player so that the window
// opens and the music starts at once: until the pass is done the gain
// follows the music, then the track gain takes over. A 3-hour file takes
// some 12 s to measure; its tags, when it has them, take no time.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "host/common/gain_mode.h"
#include "host/common/messages.h"

namespace trevo {

class TrackGainPass {
 public:
  // Starts measuring input (none: the built-in demo) on a thread of its
  // own, where the mode wants the track gain and the whole track can be
  // read; otherwise there is nothing to wait for (for --gain track on a
  // pipe, a line through warn says why).
  TrackGainPass(const std::optional<std::filesystem::path>& input, const GainMode& mode, const MessageSink& warn);
  // Stops the pass, if it still runs, and waits for it (a chunk's decode).
  ~TrackGainPass();
  TrackGainPass(const TrackGainPass&) = delete;
  TrackGainPass& operator=(const TrackGainPass&) = delete;

  // The track gain, once, when the pass has finished; a pass that failed
  // says so through warn, once, and the gain goes on following.
  std::optional<float> take(const MessageSink& warn);

  // Whether the pass still runs, and how far it has come (0 to 1; 0 when
  // the input does not state its length).
  bool measuring() const noexcept { return started_ && !done_.load(std::memory_order_acquire); }
  double share() const noexcept { return share_.load(std::memory_order_relaxed); }

 private:
  void measure(const std::optional<std::filesystem::path>& input, std::stop_token stop);

  bool started_ = false;
  bool taken_ = false;
  std::atomic<bool> done_{false};
  std::atomic<double> share_{0};
  // Written by the pass before done_, read after it.
  std::optional<float> gain_;
  std::string failure_;
  std::jthread thread_;  // last: stopped and joined before the rest goes
};

// "measuring the track gain, 40 %", for the window's title.
std::string measuringText(double share);

}  // namespace trevo
