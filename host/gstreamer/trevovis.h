// trevovis: the module as a GStreamer visualiser element. Audio in
// (F32LE, 44,100 Hz, one or two channels), BGRx video out, one module render
// call per frame on the exact frame grid of the segment, whatever the sizes
// of the audio buffers. Each element loads a private image of the module, so
// several of them in one process animate independently.
//
// Properties: module (the trevo.svp; default $TREVO_MODULE, then the
// installed one), trails (0 clears every frame; 0 < f < 1 fades the last
// frame by f), gain (what scales the audio the module sees: "auto", the
// default, "track", "follow" or a number; a stream's end is not known, so
// auto and track follow), as the trevo program's options.
#pragma once

#include <gst/gst.h>

namespace trevo {

// Registers the element `trevovis` with plugin (the shared plugin's entry,
// and tests that register the plugin statically).
gboolean registerTrevoVis(GstPlugin* plugin);

}  // namespace trevo
