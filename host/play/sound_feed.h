// The sound as the live loop sees it: the track that plays (a file or the
// demo) with the keys' hold on it, or what is captured, and the samples that
// each frame is drawn from. Playback and LiveSound are these on SDL's sound;
// a test puts a track of its own behind them.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "host/common/frame_timing.h"
#include "host/common/messages.h"

namespace trevo {

using LiveClock = std::chrono::steady_clock;

// A track on the speakers. Positions count the stream as played, so a seek
// changes what the stream holds from then on, not its count.
class LiveTrack {
 public:
  // The stream sample being heard.
  virtual std::int64_t position(LiveClock::time_point now) = 0;
  // Where the stream ends, once the decoder has got there; none before.
  virtual std::optional<std::int64_t> end() = 0;
  // One past the last stream sample decoded so far.
  virtual std::int64_t decoded() = 0;
  // Stream samples from `from` on; silence where none are held.
  virtual void copy(std::int64_t from, std::span<float> left, std::span<float> right) = 0;

  // Sound and clock stop together, and go on together.
  virtual void setPaused(bool paused, LiveClock::time_point now) = 0;
  virtual void setVolume(int percent) = 0;
  virtual void setMuted(bool muted) = 0;
  // By `seconds` from what is heard now; returns the input sample landed on.
  virtual std::int64_t seek(double seconds, LiveClock::time_point now) = 0;

  // The input's time, in samples, at a stream position.
  virtual std::int64_t inputSample(std::int64_t position) = 0;
  // The input's length in samples; none while unknown.
  virtual std::optional<std::int64_t> length() = 0;
  // Hands on the decoder's warnings, then rethrows its failure, if any.
  virtual void checkDecoder(const MessageSink& warn) = 0;

 protected:
  ~LiveTrack() = default;
};

class LiveSoundSource {
 public:
  // The sound starts: the first frame's clock starts here too.
  virtual void start() = 0;
  // The track; none when what the system plays is captured.
  virtual LiveTrack* track() = 0;
  // Capture's newest samples at `now`; silence while the device is gone.
  virtual void newest(LiveClock::time_point now, std::span<float> left, std::span<float> right) = 0;
  // Once a pass of the loop: a lost device tried again, and the like.
  virtual void tick(LiveClock::time_point now, const MessageSink& warn) = 0;
  // What plays, as the title names it.
  virtual std::string name() const = 0;
  // A lasting state for the title (the sound gone); empty otherwise.
  virtual std::string status() const = 0;

 protected:
  ~LiveSoundSource() = default;
};

// The samples that `frame` is drawn from: the track's from the frame's
// start, or the newest captured at `now`.
void feedFrame(LiveSoundSource& sound, std::int64_t frame, FrameRate rate, LiveClock::time_point now,
               std::span<float> left, std::span<float> right);

}  // namespace trevo
