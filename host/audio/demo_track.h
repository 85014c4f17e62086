// The built-in demo: about 20 s of music-like sound (a beat, a bass line,
// chords, an arpeggio), synthesised, the same every time.
#pragma once

#include "host/audio/audio_source.h"

namespace trevo {

AudioTrack makeDemoTrack();

}  // namespace trevo
