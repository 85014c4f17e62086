// The OBS source "trevo": the module drawn from the audio of another source
// of the scene (Desktop Audio by default), at the module's pace on the
// canvas. OBS's callbacks are the only way in; this registers them.
#pragma once

#include <obs-module.h>

namespace trevo {

// The source's id, as scenes and obs_source_create name it.
inline constexpr const char* kTrevoSourceId = "trevo";

// Settings keys, as scene collections store them.
namespace key {
inline constexpr const char* kAudioSource = "audio_source";  // a source's name; "": Desktop Audio
inline constexpr const char* kWidth = "width";
inline constexpr const char* kHeight = "height";
inline constexpr const char* kAnimationRate = "animation_rate";  // a frame rate, or "canvas"
inline constexpr const char* kTrails = "trails";                 // 0: clear every frame
inline constexpr const char* kGain = "gain";                     // "auto" or a number
inline constexpr const char* kLightOver = "light_over";
inline constexpr const char* kModule = "module";  // "": the installed module
}  // namespace key

// The animation rate that follows the canvas: one module frame per canvas
// frame.
inline constexpr const char* kEveryCanvasFrame = "canvas";

// The environment variable that makes every trevo source write the records
// it passes to the module into that folder, one file per source
// (NAME.records, 1,540 bytes a frame, as trevo render --records), for a
// replay to compare with.
inline constexpr const char* kRecordsVariable = "TREVO_OBS_RECORDS";

// Fills in and registers the source with OBS (from obs_module_load).
void registerTrevoSource();

}  // namespace trevo
