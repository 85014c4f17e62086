// A file (or the built-in demo) played through the sound card, and the clock
// that says which sample is being heard. A thread decodes ahead into a ring;
// the device's callback takes the samples from there and notes what it has
// handed over; the picture reads each frame's samples from the same ring.
//
// Positions are counted in the stream as played: seeking changes what the
// stream holds from then on, not its count, so the animation runs on
// through a seek instead of jumping.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_source.h"
#include "host/audio/sample_ring.h"
#include "host/common/messages.h"
#include "host/play/audio_clock.h"
#include "host/play/sdl_handles.h"
#include "host/play/sound_feed.h"

namespace trevo {

struct PlaybackSettings {
  std::optional<std::filesystem::path> input;  // none: the built-in demo
  // Samples to play in all; negative: to the end of the input.
  std::int64_t limit = -1;
  // Samples per device callback: small, or an idle sound server answers
  // with a buffer of seconds.
  int deviceBuffer = 1024;
};

class Playback final : public LiveTrack {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the input (Error naming the file) and the default output device
  // (Error with SDL's reason) and starts decoding; the sound starts with
  // start(). Needs the SDL audio subsystem initialised.
  explicit Playback(const PlaybackSettings& settings);
  ~Playback();
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  void start();

  // The stream sample being heard.
  std::int64_t position(Clock::time_point now) override;
  // Copies stream samples from `from` on (silence where none are held).
  void copy(std::int64_t from, std::span<float> left, std::span<float> right) override;
  // Where the stream ends, once the decoder has reached the end (or the
  // limit); none before.
  std::optional<std::int64_t> end() override;
  // One past the last stream sample decoded so far.
  std::int64_t decoded() override;

  // Sound and clock stop together, and go on together.
  void setPaused(bool paused, Clock::time_point now) override;
  bool paused() const;
  // 0 to 100 (%); mute keeps the volume for later.
  void setVolume(int percent) override;
  void setMuted(bool muted) override;

  // Moves what is heard by `seconds` from what is heard now, held to the
  // input (seekTarget): past its end the stream ends there, as if played
  // out. Returns the input sample it lands on.
  std::int64_t seek(double seconds, Clock::time_point now) override;
  // The input's time, in samples, at a stream position.
  std::int64_t inputSample(std::int64_t position) override;
  // The input's length in samples: as the file states it, or as found when
  // the decoder reached its end; none before either.
  std::optional<std::int64_t> length() override;

  // The sound device went away (the sound server died, the stream
  // failed): it is closed, and the stream waits where it was heard. The SDL
  // audio subsystem can then be restarted, and reopenDevice() tried.
  void deviceLost(Clock::time_point now);
  // Opens the default output again and goes on from where the sound
  // stopped; false (and SDL's reason in SDL_GetError) when it cannot.
  bool reopenDevice(Clock::time_point now);
  bool deviceOpen() const noexcept { return device_.id() != 0; }
  SDL_AudioDeviceID deviceId() const noexcept { return device_.id(); }

  // The input as messages name it ("the demo", or the file in quotes).
  const std::string& name() const noexcept { return name_; }

  // Hands on the decoder's warnings, then rethrows its failure, if any.
  void checkDecoder(const MessageSink& warn) override;

 private:
  static void callback(void* self, Uint8* stream, int length);
  // Opens the default output, its clock starting at stream sample `start`;
  // 0 when it fails.
  SDL_AudioDeviceID openDevice(std::int64_t start);
  void fill(float* out, int frames);
  void decode();
  std::unique_ptr<AudioSource> openAt(std::int64_t inputSample);

  std::string name_;
  std::optional<std::filesystem::path> input_;
  std::unique_ptr<AudioTrack> demo_;
  std::optional<std::int64_t> inputLength_;  // samples, as stated
  std::optional<std::int64_t> foundLength_;  // samples, where the decoder found the end
  int deviceBuffer_;
  std::unique_ptr<AudioSource> source_;  // the decoder thread's alone
  std::int64_t limit_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;    // the decoder's: room in the ring, a seek, the stop
  std::condition_variable filled_;  // start's: the decoder appended or ended
  SampleRing ring_;
  std::int64_t consumed_ = 0;  // stream samples handed to the device
  bool ended_ = false;
  bool stop_ = false;
  bool paused_ = false;
  float volume_ = 1;
  bool muted_ = false;
  std::uint64_t generation_ = 0;  // bumped by each seek
  std::int64_t seekTarget_ = 0;   // the input sample the latest seek asked for
  // Which input sample each stretch of the stream starts at.
  struct Segment {
    std::int64_t stream;
    std::int64_t input;
  };
  std::deque<Segment> segments_;
  std::vector<std::string> warnings_;
  std::exception_ptr failure_;

  std::vector<float> callbackLeft_, callbackRight_;
  std::optional<AudioClock> clock_;
  sdl::AudioDevice device_;
  std::thread decoder_;
};

}  // namespace trevo
