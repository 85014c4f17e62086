// A render as its steps: the job checked, the module, the frames to draw,
// the sound track, the writer and the records, the loop over the frames, the
// files put in place, and the timing totals behind --timings.
#include "host/render/render_job.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/audio/album_source.h"
#include "host/audio/audio_decoder.h"
#include "host/audio/demo_track.h"
#include "host/audio/sample_window.h"
#include "host/common/crash_guard.h"
#include "host/common/error.h"
#include "host/common/frame_timing.h"
#include "host/common/interrupt.h"
#include "host/common/number_text.h"
#include "host/common/quoted.h"
#include "host/decode/sound_sequence.h"
#include "host/output/files_apart.h"
#include "host/output/output_file.h"
#include "host/pixels/scale_up.h"
#include "host/render/album_tags.h"
#include "host/render/frame_hand_off.h"
#include "host/render/render_records.h"
#include "host/render/sound_feed.h"
#include "host/visual/loaded_visualiser.h"

namespace trevo {

namespace {

using Clock = std::chrono::steady_clock;

bool hasPngExtension(const std::filesystem::path& file)
{
  std::string ext = file.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == ".png";
}

// Accumulates the wall time of one stage.
class Stopwatch {
 public:
  explicit Stopwatch(double& total) : total_(total) {}
  ~Stopwatch() { total_ += std::chrono::duration<double>(Clock::now() - start_).count(); }
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;

 private:
  double& total_;
  Clock::time_point start_ = Clock::now();
};

}  // namespace

FrameRange partFrames(int index, int count, std::int64_t totalFrames)
{
  const auto boundary = [&](int k) {
    const std::int64_t at = totalFrames * k / count;
    return at - at % kPartKeyframeInterval;
  };
  FrameRange range{boundary(index - 1), std::nullopt};
  if (index < count) range.end = boundary(index);
  return range;
}

std::vector<RunFile> filesRead(const RenderJob& job)
{
  std::vector<RunFile> files;
  if (job.input) files.push_back({*job.input, {}, {}});
  for (const auto& file : job.moreInputs) files.push_back({file, {}, {}});
  if (job.layers.background == BackgroundKind::Image)
    files.push_back({job.layers.image, "the picture --background " + quoted(job.layers.image), {}});
  return files;
}

std::vector<RunFile> filesWritten(const RenderJob& job)
{
  const bool sequence = !job.snapshotAt && outputKindFor(job.output, job.format) == OutputKind::PngSequence;
  std::vector<RunFile> files{{job.output, "output " + quoted(job.output), "give another name with -o", sequence}};
  if (job.records)
    files.push_back({*job.records, "--records " + quoted(*job.records), "give the records another name"});
  return files;
}

void checkJob(const RenderJob& job)
{
  const auto notOnePng = [&] {
    return UsageError("-o " + quoted(job.output) + ": a snapshot is written as one .png file");
  };
  // Before the output kind, whose answer to an unknown name lists the video
  // containers, which a snapshot cannot write.
  if (job.snapshotAt && !hasPngExtension(job.output)) throw notOnePng();
  const OutputKind kind = outputKindFor(job.output, job.format);
  const std::string size = std::to_string(job.width) + "x" + std::to_string(job.height);
  if (job.snapshotAt && kind != OutputKind::Png) throw notOnePng();
  if (!job.snapshotAt && kind == OutputKind::Png) {
    throw UsageError("-o " + quoted(job.output) +
                     ": for PNG frames give a pattern like frame%05d.png (or use trevo snapshot for one frame)");
  }
  if (job.alpha && !isPng(kind)) {
    throw UsageError("--alpha is for PNG outputs (a snapshot, or frames like frame%05d.png): -o " + quoted(job.output) +
                     " has no alpha channel");
  }
  if (job.alpha && job.layers.background != BackgroundKind::Black)
    throw UsageError("--alpha writes the light alone, to lay over a picture in an editor: leave out --background");
  if (job.pixelFormat != PixelFormat::Yuv420p && isPng(kind)) {
    throw UsageError("--pix-fmt is for video outputs: PNG frames are RGB");
  }
  if (needsEvenSize(kind, job.pixelFormat) && (job.width % 2 != 0 || job.height % 2 != 0)) {
    throw UsageError("--size \"" + size + "\": width and height must be even for " + job.output.extension().string() +
                     " (yuv420p; or --pix-fmt yuv444p)");
  }
  checkLook(job.look);
  if (job.width % job.look.pixelSize != 0 || job.height % job.look.pixelSize != 0) {
    throw UsageError("--pixel-size " + std::to_string(job.look.pixelSize) + ": --size " + size +
                     " must be a multiple of it both ways");
  }
  if (job.duration && *job.duration <= 0) throw UsageError("--duration must be more than 0 seconds");
  checkLayers(job.layers);
  checkCoverOf(job.layers, job.input);
  if (!job.moreInputs.empty()) {
    if (job.snapshotAt) throw UsageError("a snapshot shows one input");
    if (job.start > 0) throw UsageError("--start is for one input, not for several played as one");
    if (job.input == "-" || std::find(job.moreInputs.begin(), job.moreInputs.end(), "-") != job.moreInputs.end())
      throw UsageError("INPUT -: standard input can be read only once, so it plays alone");
    std::vector<std::filesystem::path> all{*job.input};
    all.insert(all.end(), job.moreInputs.begin(), job.moreInputs.end());
    for (const auto& file : all) {
      if (!readsTwice(file)) {
        throw UsageError("INPUT " + quoted(file) +
                         ": a pipe or device can be read only once, and the tracks of several inputs are each read "
                         "more than once (their tags and loudness first), so it plays alone");
      }
    }
  }
  if (job.part) {
    const auto [index, count] = *job.part;
    if (count < 1 || index < 1 || index > count)
      throw UsageError("--part " + std::to_string(index) + "/" + std::to_string(count) +
                       ": K/N with 1 <= K <= N, like 2/4 for the second of four");
    if (job.start > 0 || job.duration)
      throw UsageError("--part cuts the whole render: it excludes --start and --duration");
    if (job.input == "-") throw UsageError("--part needs the input's length, and standard input states none");
  }
  if (job.freshStart && job.part) throw UsageError("--fresh-start and --part exclude each other");
  if (job.records && job.snapshotAt) throw UsageError("--records is for trevo render, not for a snapshot");
  if (job.records && *job.records == "-") {
    throw UsageError("--records -: give the records a file (or /dev/stdout when the video goes elsewhere)");
  }
  checkFilesApart(filesRead(job), filesWritten(job));
  if (kind == OutputKind::WebM) {
    if (job.crf && (*job.crf < 0 || *job.crf > 63)) throw UsageError("--crf for VP9 (.webm) must be 0 to 63");
    if (!job.preset.empty()) {
      const bool speed = job.preset.size() == 1 && job.preset[0] >= '0' && job.preset[0] <= '8';
      if (!speed)
        throw UsageError("--preset \"" + job.preset + "\": for VP9 (.webm) give the speed 0 (best) to 8 (fastest)");
    }
  } else if (hasAudio(kind)) {
    if (job.crf && (*job.crf < 0 || *job.crf > 51)) throw UsageError("--crf for H.264 must be 0 to 51");
    if (!job.preset.empty() && !isX264Preset(job.preset)) {
      throw UsageError("--preset \"" + job.preset +
                       "\": not an x264 preset (ultrafast, superfast, veryfast, faster, "
                       "fast, medium, slow, slower, veryslow)");
    }
  }
}

namespace {

// The audio a job shows: the built-in demo, or the input decoded as a stream
// from the start on.
struct Input {
  std::string name;
  std::unique_ptr<AudioTrack> demo;  // held by pointer: demoSource refers to it
  std::unique_ptr<AudioDecoder> decoder;
  std::unique_ptr<TrackSource> demoSource;
  std::unique_ptr<AlbumSource> album;

  AudioSource& source()
  {
    if (album) return *album;
    return decoder ? static_cast<AudioSource&>(*decoder) : *demoSource;
  }

  // The input's length for messages, when it is known.
  std::string lengthText() const
  {
    if (album) return {};
    if (!decoder) return " (" + secondsText(demo->seconds()) + ")";
    if (const auto stated = decoder->statedSeconds()) return " (" + secondsText(*stated) + ")";
    return {};
  }
};

std::string snapshotPastTheEnd(const RenderJob& job, const Input& input)
{
  return "--at " + numberText(*job.snapshotAt) + " is past the end of " + input.name + input.lengthText();
}

Error startPastTheEnd(const RenderJob& job, const Input& input)
{
  return Error("--start " + numberText(job.start) + " is past the end of " + input.name + input.lengthText());
}

std::string partText(const RenderJob& job)
{
  return std::to_string(job.part->first) + "/" + std::to_string(job.part->second);
}

Input openInput(const RenderJob& job, std::int64_t startSample, const MessageSink& warn)
{
  Input in;
  if (!job.moreInputs.empty()) {
    std::vector<std::filesystem::path> files{*job.input};
    files.insert(files.end(), job.moreInputs.begin(), job.moreInputs.end());
    in.name = "the inputs";
    in.album = std::make_unique<AlbumSource>(files, warn, job.audioStream);
  } else if (job.input) {
    in.name = quoted(*job.input);
    in.decoder = std::make_unique<AudioDecoder>(*job.input, DecoderOptions{startSample, warn, job.audioStream});
  } else {
    in.name = "the demo";
    in.demo = std::make_unique<AudioTrack>(makeDemoTrack());
    in.demoSource = std::make_unique<TrackSource>(*in.demo, startSample);
  }
  return in;
}

}  // namespace

std::int64_t expectedFrames(const RenderJob& job)
{
  try {
    // As the render counts them: a replay's frames too.
    const std::int64_t start = secondsToSamples(job.start);
    const bool replayed = job.part || (start > 0 && !job.freshStart);
    Input input = openInput(job, replayed ? 0 : start, {});
    std::optional<std::int64_t> samples = input.source().expectedSamples();
    if (!samples) return 0;
    if (job.duration) samples = std::min(*samples, secondsToSamples(*job.duration) + (replayed ? start : 0));
    const std::int64_t frames = frameCount(*samples, job.look.rate);
    if (job.part && job.part->first < job.part->second)
      return std::min(frames, *partFrames(job.part->first, job.part->second, frames).end);
    return frames;
  } catch (const std::exception&) {
    return 0;
  }
}

namespace {

// The working audio as the frames ask for it, its decoding timed.
struct Decoding {
  SampleWindow& window;
  double& seconds;

  void fillTo(std::int64_t end)
  {
    const Stopwatch watch(seconds);
    window.fillTo(end);
  }
};

// Which frames a render draws and which it keeps.
struct FramePlan {
  std::optional<std::int64_t> onlyFrame;  // a snapshot keeps this frame alone
  std::int64_t firstFrame = 0;            // the first frame written
  std::optional<std::int64_t> endFrame;   // a part's end
  std::int64_t estimate = 0;              // the frames expected in all (0: not known)
};

// Each frame depends on all before it, so a snapshot, a part and a start
// run the module from the audio's first frame on (replayed); what is past
// the end fails here, before any frame, where the input states its length.
FramePlan planFrames(const RenderJob& job, Input& input, Decoding& audio, bool replayed, std::int64_t limit)
{
  FramePlan plan;
  const std::int64_t startSample = secondsToSamples(job.start);
  if (job.snapshotAt) {
    const std::int64_t at = secondsToSamples(*job.snapshotAt);
    // A length the input states is checked before any work; otherwise the
    // audio up to --at is decoded first to know. Then the frames are drawn
    // as the audio comes, so that the progress runs from the first.
    if (const auto expected = input.source().expectedSamples()) {
      if (at >= *expected) throw Error(snapshotPastTheEnd(job, input));
    } else {
      audio.fillTo(at + 1);
      if (audio.window.end() <= at) throw Error(snapshotPastTheEnd(job, input));
    }
    plan.onlyFrame = frameAtSample(at, job.look.rate);
    plan.firstFrame = *plan.onlyFrame;
    plan.estimate = *plan.onlyFrame + 1;
    return plan;
  }
  // A replay decodes as it draws, holding no more than the next frames'
  // audio: a start past the end that the input does not state shows when
  // the audio ends before it.
  const auto expected = input.source().expectedSamples();
  if (replayed) {
    if (expected && startSample >= *expected) throw startPastTheEnd(job, input);
    plan.firstFrame = frameAtSample(startSample, job.look.rate);
  } else {
    audio.fillTo(1);
    if (audio.window.end() == 0) throw startPastTheEnd(job, input);
  }
  if (expected) plan.estimate = frameCount(limit >= 0 ? std::min(*expected, limit) : *expected, job.look.rate);
  if (job.part) {
    // Every part cuts the same stated length, so the parts tile the whole
    // even where the statement is off; the last one runs to the real end.
    if (!expected) throw Error("--part needs the length of " + input.name + ", and it states none");
    const std::int64_t total = plan.estimate;
    const FrameRange range = partFrames(job.part->first, job.part->second, total);
    plan.firstFrame = range.first;
    plan.endFrame = range.end;
    if (plan.endFrame) plan.estimate = *plan.endFrame;
    if ((plan.endFrame && *plan.endFrame <= plan.firstFrame) ||
        frameStartSample(plan.firstFrame, job.look.rate) >= *expected) {
      throw Error("--part " + partText(job) + " is empty: " + input.name + " gives " + std::to_string(total) +
                  " frames, and parts start on multiples of " + std::to_string(kPartKeyframeInterval) +
                  " (use fewer parts)");
    }
  }
  return plan;
}

// What the writer is asked to make: the job's size, rate and quality, the
// sound the feed gives, and the tags of the input under the job's own.
VideoSettings videoSettingsFor(const RenderJob& job, const SoundFeed& sound, const Input& input)
{
  VideoSettings video{job.width, job.height, job.look.rate, job.crf, job.preset, job.pixelFormat};
  if (job.part) video.keyframeInterval = kPartKeyframeInterval;
  video.alpha = job.alpha;
  video.sound = sound.format();
  if (sound.from() == SoundFrom::Inputs) video.tags = input.album ? albumVideoTags(sound.tags()) : sound.tags();
  video.tags = tagsOver(std::move(video.tags), job.metadata);
  return video;
}

// The picture and the text, when there are any: the module then draws into
// a light buffer of its own and each frame is composed from it.
std::optional<FrameLayers> layersFor(const RenderJob& job, const Input& input, const MessageSink& warn)
{
  std::optional<FrameLayers> layers;
  if (!job.layers.any() && !job.alpha) return layers;
  layers.emplace(job.layers, job.width, job.height, job.input, warn);
  if (input.album) {
    layers->setTags(input.album->tags(0));
  } else {
    layers->setTags(tagsOver(input.decoder ? input.decoder->tags() : Tags{}, job.metadata));
  }
  return layers;
}

// The module as the job sets it up, with the inputs' track gains measured
// first (a pass over the whole audio) where the gain takes them.
void startVisualiser(const RenderJob& job, const RenderEvents& events, RenderReport& report,
                     std::optional<LoadedVisualiser>& visualiser)
{
  const ModuleFile module{findModule(job.module, "--module PATH")};
  VisualiserSettings settings{job.look.gain, job.look.trails};
  settings.frameSeconds = job.look.rate.seconds();
  {
    const Stopwatch watch(report.timings.firstPass);
    report.trackGains =
        findTrackGains(job.input, job.moreInputs, job.audioStream, job.look.gain, events.warn, events.measuring);
  }
  if (!report.trackGains.empty()) settings.trackGain = report.trackGains.front().gain;
  const ModuleCall call("init", -1);
  visualiser.emplace(module, settings);
}

// An album's track at each frame: its own gain and, through a replay too,
// its tags and picture (a track without one keeps the one before).
class AlbumFollower {
 public:
  AlbumFollower(const Input& input, const RenderReport& report, FrameLayers* layers)
      : album_(input.album.get()), gains_(report.trackGains), layers_(layers)
  {}

  void atSample(std::int64_t from, Visualiser& visualiser)
  {
    if (!album_) return;
    const std::size_t track = album_->trackAt(from);
    if (!gains_.empty()) visualiser.setTrackGain(gains_[track].gain);
    if (layers_ && track != playing_) {
      playing_ = track;
      layers_->setTags(album_->tags(track));
      layers_->setCoverOf(album_->file(track));
    }
  }

 private:
  const AlbumSource* album_;
  const std::vector<TrackGain>& gains_;
  FrameLayers* layers_;
  std::size_t playing_ = 0;
};

// The render itself, as its steps: the module, the input, the frames to
// draw, the sound track, the writer and the records, then frame after
// frame (drawn, its record written, handed off, its sound fed), then the
// files put in place. writing is set to the output's temporary name once
// there is one, for runRender's messages.
RenderReport renderJob(const RenderJob& job, const RenderEvents& events, std::filesystem::path& writing)
{
  checkJob(job);
  const MessageSink& warn = events.warn;
  if (warn) {
    for (const std::string& note : job.notes) warn(note);
  }
  const auto started = Clock::now();
  RenderReport report;
  RenderTimings& timings = report.timings;
  const OutputKind kind = outputKindFor(job.output, job.format);
  // The temporary file waits until the input has started to decode (a
  // pipe may keep us waiting); what can fail before that fails now.
  OutputFile::check(job.output, fileLayoutFor(kind), job.overwrite, job.input);
  if (job.records) OutputFile::check(*job.records, FileLayout::OneFile, job.overwrite, job.input);

  std::optional<LoadedVisualiser> visualiser;
  startVisualiser(job, events, report, visualiser);

  // The frames before the first one kept are drawn at a tiny size (which
  // leaves the module as a full-size frame does), or at full size under
  // trails, which carry the light itself from frame to frame.
  const std::int64_t startSample = secondsToSamples(job.start);
  const bool replayed = job.snapshotAt || job.part || (startSample > 0 && !job.freshStart);
  Input input = [&] {
    const Stopwatch watch(timings.decoding);
    return openInput(job, replayed ? 0 : startSample, warn);
  }();
  throwIfInterrupted();
  const std::int64_t limit =
      !job.snapshotAt && job.duration ? secondsToSamples(*job.duration) + (replayed ? startSample : 0) : -1;
  SampleWindow window(input.source(), limit);
  Decoding audio{window, timings.decoding};
  const FramePlan plan = planFrames(job, input, audio, replayed, limit);

  // The sound from the first frame written on, so that it keeps with it.
  SoundFeed sound(
      job, kind,
      replayed ? static_cast<double>(frameStartSample(plan.firstFrame, job.look.rate)) / kWorkingRate : job.start,
      warn);
  const VideoSettings video = videoSettingsFor(job, sound, input);
  std::optional<FrameLayers> layers = layersFor(job, input, warn);

  OutputFile output(job.output, fileLayoutFor(kind), job.overwrite, job.input, warn);
  writing = output.writePath();
  std::optional<RenderRecords> records;
  if (job.records) records.emplace(*job.records, job.overwrite, job.input, warn);
  VideoWriter writer(output.writePath(), kind, video);
  // What the codec changed is a note, as --quiet leaves out.
  if (sound.from() == SoundFrom::Inputs && !job.quiet) {
    for (const std::string& note : writer.notes()) warn(note);
  }
  const SoundOut toWriter = [&](const float* const* planes, std::size_t count) { writer.writeSound(planes, count); };

  FrameHandOff handOff(job.width, job.height, job.look.pixelSize, layers ? &*layers : nullptr, job.alpha);
  // The frames before the first one written: the module's state after them
  // is the same at any size (tests/host/test_replay_state.cpp).
  constexpr int kReplaySize = 2;
  std::vector<std::uint32_t> replayPixels(kReplaySize * kReplaySize, 0);
  const bool replayTiny = !job.look.trails;
  AlbumFollower album(input, report, layers ? &*layers : nullptr);
  if (events.started) events.started(plan.estimate);

  std::int64_t frames = 0;
  for (;; ++frames) {
    throwIfInterrupted();
    if (plan.onlyFrame && frames > *plan.onlyFrame) break;
    if (plan.endFrame && frames >= *plan.endFrame) break;
    const std::int64_t from = frameStartSample(frames, job.look.rate);
    const std::int64_t next = frameStartSample(frames + 1, job.look.rate);
    audio.fillTo(std::max(from + kRecordSamples, next));
    // Frame n exists while it starts inside the audio.
    if (from >= window.end()) break;
    if (window.ended() && events.total)
      events.total(plan.onlyFrame ? *plan.onlyFrame + 1 : frameCount(window.total(), job.look.rate));
    album.atSample(from, *visualiser);

    const auto left = window.left(from, kRecordSamples);
    const auto right = window.right(from, kRecordSamples);
    {
      const ModuleCall call("render", frames);
      if (frames < plan.firstFrame && replayTiny) {
        visualiser->render(replayPixels.data(), kReplaySize, kReplaySize, kReplaySize, left, right);
      } else {
        visualiser->render(handOff.canvas(), handOff.canvasWidth(), handOff.canvasHeight(), handOff.canvasWidth(), left,
                           right, handOff.canvasBlack());
      }
    }
    if (frames >= plan.firstFrame) {
      if (records) records->write(visualiser->lastRecord());
      handOff.handOff(writer, visualiser->clearsEachFrame());
      sound.afterFrame(frames + 1 - plan.firstFrame, window.left(from, next - from), window.right(from, next - from),
                       toWriter);
    }
    window.dropBefore(next);
    if (events.progress) events.progress(frames + 1);
  }
  // A stated length that was longer than the audio.
  if (plan.onlyFrame && frames <= *plan.onlyFrame) throw Error(snapshotPastTheEnd(job, input));
  if (!plan.onlyFrame && frames <= plan.firstFrame) {
    if (job.part) throw Error("--part " + partText(job) + " starts past the end of " + input.name);
    throw startPastTheEnd(job, input);
  }
  // The track's last samples after the last frame's start.
  sound.finish(toWriter);
  if (input.album && !job.part) writer.setChapters(albumChapters(*input.album, window.total()));
  writer.finish();
  throwIfInterrupted();
  if (records) records->finish();
  output.commit(job.snapshotAt ? frames : frames - plan.firstFrame, warn);
  if (records) records->commit(warn);
  timings.total = std::chrono::duration<double>(Clock::now() - started).count();
  timings.visualiser = visualiser->timings();
  timings.writer = writer.timings();
  report.frames = frames;
  report.written = job.snapshotAt ? 1 : frames - plan.firstFrame;
  return report;
}

// The message as the user reads it: the output's own name for the hidden
// one it is written under.
std::string withOutputName(std::string message, const std::filesystem::path& writing, const RenderJob& job)
{
  if (writing.empty() || writing == job.output) return message;
  const std::string hidden = quoted(writing);
  for (std::size_t at = message.find(hidden); at != std::string::npos; at = message.find(hidden, at + 1)) {
    message.replace(at, hidden.size(), quoted(job.output));
  }
  return message;
}

// What the message names when nothing nearer to the fault did.
std::string subjectOf(const RenderJob& job)
{
  if (!job.input) return "the demo";
  return quoted(*job.input) + (job.moreInputs.empty() ? "" : " and the inputs after it");
}

}  // namespace

RenderReport runRender(const RenderJob& job, const RenderEvents& events)
{
  std::filesystem::path writing;
  try {
    return renderJob(job, events, writing);
  } catch (const Interrupted&) {
    throw;
  } catch (const UsageError& e) {
    throw UsageError(withOutputName(e.what(), writing, job));
  } catch (const Error& e) {
    throw Error(withOutputName(e.what(), writing, job));
  } catch (const std::bad_alloc&) {
    throw Error(subjectOf(job) + ": out of memory rendering " + std::to_string(job.width) + "x" +
                std::to_string(job.height) + " frames (try a smaller --size)");
  } catch (const ModuleError&) {
    throw;
  } catch (const std::exception& e) {
    throw Error(subjectOf(job) + ": " + withOutputName(e.what(), writing, job));
  }
}

}  // namespace trevo
