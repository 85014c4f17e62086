// Playback: decoder thread, device callback, seeking.
#include "host/play/playback.h"

#include <algorithm>
#include <cstring>

#include "host/audio/audio_decoder.h"
#include "host/audio/demo_track.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/common/quoted.h"
#include "host/play/player_controls.h"

namespace trevo {
namespace {

// The ring holds 4 s: the decoder keeps half a second ahead of the device,
// and frames read the rest, behind it.
constexpr std::size_t kRingSamples = 4 * kWorkingRate;
constexpr std::int64_t kReadAhead = kWorkingRate / 2;
constexpr std::size_t kDecodeChunk = 4096;
// What the decoder holds before the device starts: a device that starts on
// an empty ring plays silence while the stream waits, so the first second
// of a song would come in stutters on a busy machine.
constexpr std::int64_t kStartAhead = kReadAhead / 2;
constexpr auto kStartWaitAtMost = std::chrono::seconds(1);
constexpr std::size_t kMaxSegments = 64;

}  // namespace

Playback::Playback(const PlaybackSettings& settings)
    : input_(settings.input), deviceBuffer_(settings.deviceBuffer), limit_(settings.limit), ring_(kRingSamples)
{
  if (input_) {
    name_ = quoted(*input_);
    auto decoder = std::make_unique<AudioDecoder>(*input_, DecoderOptions{0, [this](const std::string& line) {
                                                                            const std::lock_guard lock(mutex_);
                                                                            warnings_.push_back(line);
                                                                          }});
    if (const auto seconds = decoder->statedSeconds()) inputLength_ = secondsToSamples(*seconds);
    source_ = std::move(decoder);
  } else {
    name_ = "the demo";
    demo_ = std::make_unique<AudioTrack>(makeDemoTrack());
    inputLength_ = demo_->sampleCount();
    source_ = std::make_unique<TrackSource>(*demo_);
  }
  segments_.push_back({0, 0});

  const SDL_AudioDeviceID id = openDevice(0);
  if (id == 0) sdl::fail("no sound output (set SDL_AUDIODRIVER to choose a driver)");
  device_ = sdl::AudioDevice(id);
  decoder_ = std::thread([this] { decode(); });
}

Playback::~Playback()
{
  device_.close();
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (decoder_.joinable()) decoder_.join();
}

SDL_AudioDeviceID Playback::openDevice(std::int64_t start)
{
  SDL_AudioSpec want = sdl::workingAudioSpec(deviceBuffer_, &Playback::callback, this);
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes.
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (id == 0) return 0;
  callbackLeft_.resize(have.samples);
  callbackRight_.resize(have.samples);
  // What was handed over is heard after the chunk itself and the server's
  // buffer behind it; the disk writer has no buffer of its own.
  const char* driver = SDL_GetCurrentAudioDriver();
  const bool disk = driver != nullptr && std::strcmp(driver, "disk") == 0;
  clock_.emplace(static_cast<std::int64_t>(have.samples) * (disk ? 1 : 2), kWorkingRate, start);
  return id;
}

void Playback::deviceLost(Clock::time_point now)
{
  // What was handed over but not yet heard went with the server: it is
  // played again from the new device.
  clock_->pause(now);
  const std::int64_t heard = clock_->position(now);
  device_.close();
  const std::lock_guard lock(mutex_);
  consumed_ = std::min(consumed_, heard);
}

bool Playback::reopenDevice(Clock::time_point now)
{
  if (deviceOpen()) return true;
  std::int64_t from = 0;
  {
    const std::lock_guard lock(mutex_);
    from = consumed_;
  }
  const SDL_AudioDeviceID id = openDevice(from);
  if (id == 0) return false;
  if (paused()) clock_->pause(now);
  device_ = sdl::AudioDevice(id);
  start();
  return true;
}

void Playback::start()
{
  {
    // At most a while, so that a stalled input cannot hold the window; it
    // then starts as it would have, and the stream waits for the decoder.
    std::unique_lock lock(mutex_);
    filled_.wait_for(lock, kStartWaitAtMost, [&] { return ended_ || stop_ || ring_.end() - consumed_ >= kStartAhead; });
  }
  SDL_PauseAudioDevice(device_.id(), 0);
}

void Playback::callback(void* self, Uint8* stream, int length)
{
  static_cast<Playback*>(self)->fill(reinterpret_cast<float*>(stream), length / static_cast<int>(2 * sizeof(float)));
}

void Playback::fill(float* out, int frames)
{
  const auto now = Clock::now();
  int done = 0;
  float gain = 0;
  std::int64_t handed = 0;
  bool paused = false;
  {
    const std::lock_guard lock(mutex_);
    paused = paused_;
    gain = muted_ ? 0.0f : volume_;
    while (!paused && done < frames) {
      const std::int64_t held = ring_.end() - consumed_;
      const int n = static_cast<int>(
          std::min<std::int64_t>({held, frames - done, static_cast<std::int64_t>(callbackLeft_.size())}));
      if (n <= 0) break;
      const auto count = static_cast<std::size_t>(n);
      ring_.copy(consumed_, std::span(callbackLeft_).first(count), std::span(callbackRight_).first(count));
      for (std::size_t i = 0; i < count; ++i) {
        out[2 * (static_cast<std::size_t>(done) + i)] = gain * callbackLeft_[i];
        out[2 * (static_cast<std::size_t>(done) + i) + 1] = gain * callbackRight_[i];
      }
      consumed_ += n;
      done += n;
    }
    handed = consumed_;
  }
  // Paused, the decoder behind, or the end: silence, and the stream waits.
  // A callback that hands over nothing moves the clock's reference on not
  // at all, so the position still runs on to the last sample handed.
  std::fill(out + 2 * done, out + 2 * frames, 0.0f);
  if (done > 0) clock_->noteCallback(handed, now);
  wake_.notify_one();
}

std::unique_ptr<AudioSource> Playback::openAt(std::int64_t inputSample)
{
  if (demo_) return std::make_unique<TrackSource>(*demo_, inputSample);
  return std::make_unique<AudioDecoder>(*input_, DecoderOptions{inputSample, [this](const std::string& line) {
                                                                  const std::lock_guard lock(mutex_);
                                                                  warnings_.push_back(line);
                                                                }});
}

void Playback::decode()
{
  std::vector<float> left(kDecodeChunk), right(kDecodeChunk);
  std::uint64_t sourceGeneration = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [&] {
      if (stop_ || generation_ != sourceGeneration) return true;
      const bool room = ring_.end() - consumed_ < kReadAhead;
      return !ended_ && room && (limit_ < 0 || ring_.end() < limit_);
    });
    if (stop_) return;

    if (generation_ != sourceGeneration) {
      const std::uint64_t generation = generation_;
      const std::int64_t target = seekTarget_;
      const std::optional<std::int64_t> known = foundLength_ ? foundLength_ : inputLength_;
      source_.reset();
      lock.unlock();
      std::unique_ptr<AudioSource> reopened;
      std::string failure;
      if (!known || target < *known) {
        try {
          reopened = openAt(target);
        } catch (const std::exception& e) {
          failure = e.what();
        }
      }
      lock.lock();
      if (generation != generation_) continue;  // a newer seek came meanwhile
      sourceGeneration = generation;
      source_ = std::move(reopened);
      // Past the end of an input whose length is stated: the stream ends
      // quietly; anything else is worth a line.
      if (!source_) {
        ended_ = true;
        if (!failure.empty() && inputLength_) warnings_.push_back(failure);
        filled_.notify_all();
      }
      continue;
    }

    std::size_t want = kDecodeChunk;
    if (limit_ >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(limit_ - ring_.end(), kDecodeChunk));
    const std::uint64_t generation = generation_;
    lock.unlock();
    std::size_t got = 0;
    std::exception_ptr failed;
    try {
      got = source_->read(std::span(left).first(want), std::span(right).first(want));
    } catch (...) {
      failed = std::current_exception();
    }
    lock.lock();
    if (failed) {
      failure_ = failed;
      ended_ = true;
      filled_.notify_all();
      continue;
    }
    if (generation != generation_) continue;  // read from before a seek
    if (got == 0) {
      ended_ = true;
      // The input's own end (not the limit's): its length is now known.
      if (!segments_.empty() && segments_.back().stream < ring_.end() && (limit_ < 0 || ring_.end() < limit_)) {
        const Segment& last = segments_.back();
        foundLength_ = last.input + (ring_.end() - last.stream);
      }
      filled_.notify_all();
      continue;
    }
    ring_.append(std::span(left).first(got), std::span(right).first(got));
    if (limit_ >= 0 && ring_.end() >= limit_) ended_ = true;
    filled_.notify_all();
  }
}

std::int64_t Playback::position(Clock::time_point now)
{
  return clock_->position(now);
}

void Playback::copy(std::int64_t from, std::span<float> left, std::span<float> right)
{
  const std::lock_guard lock(mutex_);
  ring_.copy(from, left, right);
}

std::optional<std::int64_t> Playback::end()
{
  const std::lock_guard lock(mutex_);
  if (!ended_) return std::nullopt;
  return ring_.end();
}

std::int64_t Playback::decoded()
{
  const std::lock_guard lock(mutex_);
  return ring_.end();
}

void Playback::setPaused(bool paused, Clock::time_point now)
{
  {
    const std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  if (paused) {
    clock_->pause(now);
  } else {
    clock_->resume();
  }
}

bool Playback::paused() const
{
  const std::lock_guard lock(mutex_);
  return paused_;
}

void Playback::setVolume(int percent)
{
  const std::lock_guard lock(mutex_);
  volume_ = static_cast<float>(std::clamp(percent, 0, 100)) / 100.0f;
}

void Playback::setMuted(bool muted)
{
  const std::lock_guard lock(mutex_);
  muted_ = muted;
}

std::int64_t Playback::inputSample(std::int64_t position)
{
  const std::lock_guard lock(mutex_);
  auto it = std::find_if(segments_.rbegin(), segments_.rend(), [&](const Segment& s) { return s.stream <= position; });
  if (it == segments_.rend()) return position;
  return it->input + (position - it->stream);
}

std::optional<std::int64_t> Playback::length()
{
  const std::lock_guard lock(mutex_);
  if (foundLength_) return foundLength_;
  return inputLength_;
}

std::int64_t Playback::seek(double seconds, Clock::time_point now)
{
  const std::int64_t heard = position(now);
  // From the input's time being heard, held inside the input: a time
  // counted past the end would send the next seek back to a place that is
  // still past it.
  const std::optional<std::int64_t> known = length();
  std::int64_t from = inputSample(heard);
  if (known) from = std::min(from, *known);
  const std::int64_t target = seekTarget(from, secondsToSamples(seconds), known);
  {
    const std::lock_guard lock(mutex_);
    // What the device has been handed plays out; the read-ahead goes.
    ring_.truncate(consumed_);
    while (!segments_.empty() && segments_.back().stream >= consumed_) segments_.pop_back();
    segments_.push_back({consumed_, target});
    if (segments_.size() > kMaxSegments) segments_.pop_front();
    seekTarget_ = target;
    ++generation_;
    // At the end of the input, the stream ends where it stands now.
    ended_ = (limit_ >= 0 && consumed_ >= limit_) || (known && target >= *known);
  }
  wake_.notify_all();
  return target;
}

void Playback::checkDecoder(const MessageSink& warn)
{
  std::vector<std::string> lines;
  std::exception_ptr failure;
  {
    const std::lock_guard lock(mutex_);
    lines.swap(warnings_);
    failure = failure_;
  }
  for (const auto& line : lines) warn(line);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace trevo
