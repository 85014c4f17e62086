// The samples of a live frame.
#include "host/play/sound_feed.h"

namespace trevo {

void feedFrame(LiveSoundSource& sound, std::int64_t frame, FrameRate rate, LiveClock::time_point now,
               std::span<float> left, std::span<float> right)
{
  if (LiveTrack* track = sound.track()) {
    track->copy(frameStartSample(frame, rate), left, right);
  } else {
    sound.newest(now, left, right);
  }
}

}  // namespace trevo
