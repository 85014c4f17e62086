// The audio of OBS's sources as trevo sources follow it: one capture
// callback and one FollowedAudio per followed source, shared by every trevo
// source that follows it. Two trevo sources that follow one source then
// read the same converted samples, whenever each of them began to follow,
// and the audio is converted once.
#pragma once

#include <obs.h>

#include <memory>

#include "host/obs/followed_audio.h"

namespace trevo {

// The followed audio of `source` (which must have audio), its capture
// callback added for the first follower. From the graphics thread.
std::shared_ptr<FollowedAudio> followAudio(obs_source_t* source);

// A follower lets go (audio is then null): the last one of a source removes
// its capture callback, after which no callback of it runs.
void stopFollowing(std::shared_ptr<FollowedAudio>& audio);

}  // namespace trevo
