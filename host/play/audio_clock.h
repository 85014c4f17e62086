// Where a sound device is in a stream, from its callbacks: the device asks
// for samples when it needs them, so the count handed over, less what it
// still holds, is what has been heard; between callbacks the position runs
// on at the sample rate. A clock from the time the device was opened would
// be off by however long the device stalled before it started.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace trevo {

class AudioClock {
 public:
  using Clock = std::chrono::steady_clock;

  // latency: the samples a device holds between a callback and the speaker
  // (its buffers); rate: samples per second; start: the stream sample the
  // device starts at (a device opened again after the sound server came
  // back goes on from where the last one stopped).
  AudioClock(std::int64_t latency, int rate, std::int64_t start = 0);

  // From the device's thread: after a callback, `handed` samples of the
  // stream in all have been handed over (it counts only stream samples, not
  // silence written while the stream waits or is paused).
  void noteCallback(std::int64_t handed, Clock::time_point when);

  // The stream sample being heard at `now`: handed - latency + the time
  // since the last callback, never past what was handed over, never before
  // 0, and never behind an earlier answer.
  std::int64_t position(Clock::time_point now);

  // Pause holds the position where it is; resume lets it run again from
  // there at the next callback (the time spent paused does not count).
  void pause(Clock::time_point now);
  void resume();
  bool paused() const;

  // Samples handed over so far.
  std::int64_t handed() const;

 private:
  std::int64_t positionLocked(Clock::time_point now) const;

  mutable std::mutex mutex_;
  const std::int64_t latency_;
  const int rate_;
  std::int64_t handed_ = 0;
  std::optional<Clock::time_point> lastCallback_;  // none: wait for the next one
  std::int64_t floor_ = 0;                         // the latest answer
  bool paused_ = false;
};

}  // namespace trevo
