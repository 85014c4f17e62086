// The shared taps on followed sources.
#include "host/obs/audio_taps.h"

#include <media-io/audio-io.h>
#include <util/platform.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

namespace trevo {
namespace {

struct Tap {
  FollowedAudio audio;
  std::atomic<bool> warned = false;  // a format it cannot convert: said once
};

struct Entry {
  obs_source_t* source = nullptr;  // for finding it again; never used once gone
  obs_weak_source_t* weak = nullptr;
  std::shared_ptr<Tap> tap;
  int followers = 0;
};

std::mutex tapsMutex;
std::vector<Entry> taps;

// From the followed source's audio thread. OBS hands the capture callbacks
// the source's own stamps, not the copy it moved onto its clock.
void onAudio(void* param, obs_source_t* source, const audio_data* data, bool muted)
{
  auto& tap = *static_cast<Tap*>(param);
  audio_t* audio = obs_get_audio();
  if (audio == nullptr || data == nullptr) return;
  try {
    tap.audio.push(reinterpret_cast<const float* const*>(data->data),
                   static_cast<int>(audio_output_get_channels(audio)),
                   static_cast<int>(audio_output_get_sample_rate(audio)), static_cast<int>(data->frames),
                   data->timestamp, os_gettime_ns(), muted);
  } catch (const std::exception& e) {
    if (!tap.warned.exchange(true))
      blog(LOG_WARNING, "[trevo] audio of \"%s\": %s", obs_source_get_name(source), e.what());
  }
}

bool alive(const Entry& entry)
{
  obs_source_t* source = obs_weak_source_get_source(entry.weak);
  obs_source_release(source);
  return source != nullptr;
}

}  // namespace

std::shared_ptr<FollowedAudio> followAudio(obs_source_t* source)
{
  const std::lock_guard lock(tapsMutex);
  auto found = std::find_if(taps.begin(), taps.end(), [&](const Entry& e) { return e.source == source && alive(e); });
  if (found == taps.end()) {
    Entry entry;
    entry.source = source;
    entry.weak = obs_source_get_weak_source(source);
    entry.tap = std::make_shared<Tap>();
    obs_source_add_audio_capture_callback(source, &onAudio, entry.tap.get());
    taps.push_back(std::move(entry));
    found = taps.end() - 1;
  }
  ++found->followers;
  return std::shared_ptr<FollowedAudio>(found->tap, &found->tap->audio);
}

void stopFollowing(std::shared_ptr<FollowedAudio>& audio)
{
  if (!audio) return;
  const std::lock_guard lock(tapsMutex);
  const auto found =
      std::find_if(taps.begin(), taps.end(), [&](const Entry& e) { return &e.tap->audio == audio.get(); });
  audio.reset();
  if (found == taps.end() || --found->followers > 0) return;
  // Once removed, no callback of it runs: the tap can go.
  if (obs_source_t* source = obs_weak_source_get_source(found->weak)) {
    obs_source_remove_audio_capture_callback(source, &onAudio, found->tap.get());
    obs_source_release(source);
  }
  obs_weak_source_release(found->weak);
  taps.erase(found);
}

}  // namespace trevo
