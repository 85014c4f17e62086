// One run of trevo: what to render and where, checked as a whole, and the
// render loop that turns it into an output file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/audio/track_loudness.h"
#include "host/common/frame_timing.h"
#include "host/common/messages.h"
#include "host/encode/video_settings.h"
#include "host/encode/video_writer.h"
#include "host/layers/frame_layers.h"
#include "host/media/sound_format.h"
#include "host/output/files_apart.h"
#include "host/visual/look_options.h"
#include "host/visual/visualiser.h"

namespace trevo {

struct RenderJob {
  std::optional<std::filesystem::path> input;  // none: the built-in demo
  // An album: these play after input, back to back and gapless, in one
  // video with a chapter for each track.
  std::vector<std::filesystem::path> moreInputs;
  std::filesystem::path output;                 // "-": standard output
  std::string format;                           // --format: the container, whatever the name
  std::optional<std::filesystem::path> module;  // none: $TREVO_MODULE, or looked for (findModule)
  int width = 1280;
  int height = 720;
  // Rate, pixel size, gain and trails, as every host has them. The module
  // draws at width / pixelSize x height / pixelSize; the host enlarges that
  // by pixelSize (nearest neighbour) to width x height.
  LookOptions look;
  // A picture under the light, a text over it.
  LayerOptions layers;
  PixelFormat pixelFormat = PixelFormat::Yuv420p;
  double start = 0;  // seconds into the input
  // With a start: the module is first run over the audio before it (at a
  // tiny size, which leaves it as a full-size run would), so the frames are
  // the whole render's from the frame that shows start on. freshStart
  // instead starts the module afresh at start, as a render of that part of
  // the input alone.
  bool freshStart = false;
  // Part index of count of the whole render (index from 1): the whole's
  // frames cut at multiples of kPartKeyframeInterval, so that every part
  // starts on a keyframe of the whole. Part 1 also carries the whole
  // input's sound track, encoded once, which trevo join copies; the other
  // parts are the video alone.
  std::optional<std::pair<int, int>> part;
  std::optional<double> duration;    // seconds; none: to the end
  std::optional<double> snapshotAt;  // set: write only the frame at this time
  std::optional<int> crf;
  std::string preset;
  std::optional<int> audioStream;  // the nth audio stream; none: FFmpeg's choice
  // Tags set over the input's own (title, artist, ...); an empty value
  // drops the input's.
  Tags metadata;
  // Set: every frame's audio record also goes to this file, in order, as
  // the module gets it (a render only, not a snapshot).
  std::optional<std::filesystem::path> records;
  // PNG outputs: the light alone with an alpha channel (and the text),
  // for editors (FrameLayers::composeAlpha).
  bool alpha = false;
  bool overwrite = false;
  bool quiet = false;
  bool timings = false;
  // Said through RenderEvents::warn as the render starts: options given
  // that have no effect.
  std::vector<std::string> notes;
};

// A part of a render starts on a multiple of this many frames, and its
// video has a keyframe there and at every multiple after, exactly as the
// whole render cut into parts does.
inline constexpr std::int64_t kPartKeyframeInterval = 240;

// The frames [first, end) of part index of count (from 1) of a render of
// totalFrames frames. The last part runs to the end of the audio, whatever
// totalFrames said.
struct FrameRange {
  std::int64_t first = 0;
  std::optional<std::int64_t> end;  // none: to the end of the audio
};
FrameRange partFrames(int index, int count, std::int64_t totalFrames);

// What the job reads (the inputs, the picture) and writes (the video, the
// records), for checkFilesApart.
std::vector<RunFile> filesRead(const RenderJob& job);
std::vector<RunFile> filesWritten(const RenderJob& job);

// Option rules that depend on each other or on the output's kind (even sizes
// for yuv420p, the encoder's crf range and presets). Throws UsageError naming
// the option.
void checkJob(const RenderJob& job);

// What a render tells its caller while it runs, for the caller to show.
struct RenderEvents {
  // A damaged input, what the sound track's codec changed, leftovers removed.
  MessageSink warn;
  // During the first pass (the track gain's measure): how much of it is
  // done, 0 to 1.
  std::function<void(double done)> measuring;
  // Once the frames start: how many are expected (0: not known yet).
  std::function<void(std::int64_t expectedFrames)> started;
  // The expected count once the audio has ended.
  std::function<void(std::int64_t totalFrames)> total;
  // After each frame.
  std::function<void(std::int64_t framesDone)> progress;
};

// Where a render's time went, for --timings.
struct RenderTimings {
  double decoding = 0;   // decoding and resampling the working audio
  double firstPass = 0;  // decoding the whole track for its loudness (the track gain)
  double total = 0;
  VisualiserTimings visualiser;
  WriterTimings writer;
};

// What a finished render did.
struct RenderReport {
  std::int64_t frames = 0;   // rendered: up to and including the snapshot's
  std::int64_t written = 0;  // in the output: 1 for a snapshot
  RenderTimings timings;
  // One for each input, in order, when the track gain drew the frames.
  std::vector<TrackGain> trackGains;
};

// The frames the job's input states it will give (its header's length),
// for a progress line over several jobs; 0 when it states none or does
// not open.
std::int64_t expectedFrames(const RenderJob& job);

// Loads the module, decodes the input, renders every frame and writes the
// output under a temporary name, renamed on success. Throws Error (or
// Interrupted, or ModuleError) and then leaves no output behind.
RenderReport runRender(const RenderJob& job, const RenderEvents& events);

}  // namespace trevo
