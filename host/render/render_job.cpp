// The render loop: module, audio records, the host's buffer between frames,
// the writer, and the timing totals behind --timings.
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
#include "host/visual/loaded_visualiser.h"

namespace trevo {

namespace {

using Clock = std::chrono::steady_clock;

// Samples per channel of the sound track handed to the writer at a time.
constexpr std::int64_t kSoundChunk = 4096;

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

// The render itself; writing is set to the output's temporary name once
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

  const ModuleFile module{findModule(job.module, "--module PATH")};
  VisualiserSettings settings{job.look.gain, job.look.trails};
  settings.frameSeconds = job.look.rate.seconds();
  {
    const Stopwatch watch(timings.firstPass);
    report.trackGains =
        findTrackGains(job.input, job.moreInputs, job.audioStream, job.look.gain, warn, events.measuring);
  }
  if (!report.trackGains.empty()) settings.trackGain = report.trackGains.front().gain;
  std::optional<LoadedVisualiser> visualiser;
  {
    const ModuleCall call("init", -1);
    visualiser.emplace(module, settings);
  }

  // Each frame depends on all before it, so a snapshot, a part and a start
  // run the module from the audio's first frame on; the frames before the
  // first one kept are drawn at a tiny size (which leaves the module as a
  // full-size frame does), or at full size under trails, which carry the
  // light itself from frame to frame.
  const std::int64_t startSample = secondsToSamples(job.start);
  const bool replayed = job.snapshotAt || job.part || (startSample > 0 && !job.freshStart);
  const std::int64_t openedAt = replayed ? 0 : startSample;
  Input input = [&] {
    const Stopwatch watch(timings.decoding);
    return openInput(job, openedAt, warn);
  }();
  throwIfInterrupted();

  const std::int64_t limit =
      !job.snapshotAt && job.duration ? secondsToSamples(*job.duration) + (replayed ? startSample : 0) : -1;
  SampleWindow window(input.source(), limit);
  const auto fill = [&](std::int64_t end) {
    const Stopwatch watch(timings.decoding);
    window.fillTo(end);
  };

  std::optional<std::int64_t> onlyFrame;  // a snapshot keeps this frame alone
  std::int64_t firstFrame = 0;            // the first frame written
  std::optional<std::int64_t> endFrame;   // a part's end
  std::int64_t estimate = 0;
  if (job.snapshotAt) {
    const std::int64_t at = secondsToSamples(*job.snapshotAt);
    // A length the input states is checked before any work; otherwise the
    // audio up to --at is decoded first to know. Then the frames are drawn
    // as the audio comes, so that the progress runs from the first.
    if (const auto expected = input.source().expectedSamples()) {
      if (at >= *expected) throw Error(snapshotPastTheEnd(job, input));
    } else {
      fill(at + 1);
      if (window.end() <= at) throw Error(snapshotPastTheEnd(job, input));
    }
    onlyFrame = frameAtSample(at, job.look.rate);
    firstFrame = *onlyFrame;
    estimate = *onlyFrame + 1;
  } else {
    // A replay decodes as it draws, holding no more than the next frames'
    // audio: a start past the end that the input does not state shows when
    // the audio ends before it.
    const auto expected = input.source().expectedSamples();
    if (replayed) {
      if (expected && startSample >= *expected) throw startPastTheEnd(job, input);
      firstFrame = frameAtSample(startSample, job.look.rate);
    } else {
      fill(1);
      if (window.end() == 0) throw startPastTheEnd(job, input);
    }
    if (expected) estimate = frameCount(limit >= 0 ? std::min(*expected, limit) : *expected, job.look.rate);
    if (job.part) {
      // Every part cuts the same stated length, so the parts tile the whole
      // even where the statement is off; the last one runs to the real end.
      if (!expected) throw Error("--part needs the length of " + input.name + ", and it states none");
      const std::int64_t total = estimate;
      const FrameRange range = partFrames(job.part->first, job.part->second, total);
      firstFrame = range.first;
      endFrame = range.end;
      if (endFrame) estimate = *endFrame;
      if ((endFrame && *endFrame <= firstFrame) || frameStartSample(firstFrame, job.look.rate) >= *expected) {
        throw Error("--part " + partText(job) + " is empty: " + input.name + " gives " + std::to_string(total) +
                    " frames, and parts start on multiples of " + std::to_string(kPartKeyframeInterval) +
                    " (use fewer parts)");
      }
    }
  }

  // The sound track as the input has it, read a second time beside the
  // working audio; an input that can be read only once (a pipe) gives its
  // working audio instead, and the demo is its working audio.
  std::optional<SoundSequence> track;
  VideoSettings video{job.width, job.height, job.look.rate, job.crf, job.preset, job.pixelFormat};
  // The first part carries the whole input's sound, encoded once, for the
  // join to copy; the other parts are the video alone.
  const bool carriesSound = !job.part || (job.part->first == 1 && job.input);
  if (job.part) video.keyframeInterval = kPartKeyframeInterval;
  if (!carriesSound) video.sound.channels = 0;
  // The sound from the first frame written on, so that it keeps with it.
  const double soundStart =
      replayed ? static_cast<double>(frameStartSample(firstFrame, job.look.rate)) / kWorkingRate : job.start;
  const std::optional<double> soundDuration =
      job.duration ? std::optional(*job.duration + job.start - soundStart) : std::nullopt;
  video.alpha = job.alpha;
  if (hasAudio(kind) && !job.snapshotAt && carriesSound && job.input) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(*job.input, ec)) {
      std::vector<std::filesystem::path> files{*job.input};
      files.insert(files.end(), job.moreInputs.begin(), job.moreInputs.end());
      track.emplace(files, job.audioStream, soundStart, soundDuration);
      video.sound = track->format();
      video.tags = input.album ? albumVideoTags(track->tags()) : track->tags();
    } else if (!job.quiet) {
      warn("sound track: " + input.name +
           " can be read only once, so the sound track is the 44.1 kHz stereo "
           "that the pictures are drawn from");
    }
  }
  video.tags = tagsOver(std::move(video.tags), job.metadata);

  // The picture and the text, when there are any: the module then draws
  // into a light buffer of its own and each frame is composed from it.
  std::optional<FrameLayers> layers;
  std::size_t playing = 0;  // the album's track at the last frame
  if (job.layers.any() || job.alpha) {
    layers.emplace(job.layers, job.width, job.height, job.input, warn);
    if (input.album) {
      layers->setTags(input.album->tags(0));
    } else {
      layers->setTags(tagsOver(input.decoder ? input.decoder->tags() : Tags{}, job.metadata));
    }
  }

  OutputFile output(job.output, fileLayoutFor(kind), job.overwrite, job.input, warn);
  writing = output.writePath();
  // The records go under a temporary name too, renamed with the video.
  std::optional<OutputFile> recordsFile;
  std::ofstream records;
  if (job.records) {
    recordsFile.emplace(*job.records, FileLayout::OneFile, job.overwrite, job.input, warn);
    records.open(recordsFile->writePath(), std::ios::binary | std::ios::trunc);
    if (!records) throw Error("cannot write the records to " + quoted(*job.records));
  }
  VideoWriter writer(output.writePath(), kind, video);
  // What the codec changed is a note, as --quiet leaves out.
  if (track && !job.quiet) {
    for (const std::string& note : writer.notes()) warn(note);
  }
  // The sound track is handed over a frame's worth at a time, so that the
  // muxer interleaves it with the pictures.
  std::vector<std::vector<float>> sound(track ? static_cast<std::size_t>(track->format().channels) : 0,
                                        std::vector<float>(kSoundChunk));
  std::vector<float*> soundPlanes;
  for (auto& plane : sound) soundPlanes.push_back(plane.data());
  const auto passSound = [&](std::optional<std::int64_t> until) {
    while (!until || track->position() < *until) {
      const auto want = until ? std::min<std::int64_t>(*until - track->position(), kSoundChunk) : kSoundChunk;
      const std::size_t got = track->read(soundPlanes.data(), static_cast<std::size_t>(want));
      if (got == 0) return;
      writer.writeSound(soundPlanes.data(), got);
    }
  };

  // The module's own frame, and at a pixel size above 1 the enlarged one
  // that the writer takes.
  const int drawWidth = job.width / job.look.pixelSize;
  const int drawHeight = job.height / job.look.pixelSize;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(drawWidth) * static_cast<std::size_t>(drawHeight), 0);
  std::vector<std::uint32_t> enlarged;
  // The frames before the first one written: the module's state after them
  // is the same at any size (tests/host/test_replay_state.cpp).
  constexpr int kReplaySize = 2;
  std::vector<std::uint32_t> replayPixels(kReplaySize * kReplaySize, 0);
  const bool replayTiny = !job.look.trails;
  if (job.look.pixelSize > 1)
    enlarged.resize(static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height));
  if (events.started) events.started(estimate);

  // Set when the writer's conversion left the frame black, so that the
  // visualiser need not clear it again.
  bool black = false;
  std::int64_t frames = 0;
  for (;; ++frames) {
    throwIfInterrupted();
    if (onlyFrame && frames > *onlyFrame) break;
    if (endFrame && frames >= *endFrame) break;
    const std::int64_t from = frameStartSample(frames, job.look.rate);
    const std::int64_t next = frameStartSample(frames + 1, job.look.rate);
    fill(std::max(from + kRecordSamples, next));
    // Frame n exists while it starts inside the audio.
    if (from >= window.end()) break;
    if (window.ended() && events.total)
      events.total(onlyFrame ? *onlyFrame + 1 : frameCount(window.total(), job.look.rate));

    // Each track of an album at its own gain.
    if (input.album && !report.trackGains.empty())
      visualiser->setTrackGain(report.trackGains[input.album->trackAt(from)].gain);
    // Through a replay too: a track without a picture keeps the one before.
    if (input.album && layers && input.album->trackAt(from) != playing) {
      playing = input.album->trackAt(from);
      layers->setTags(input.album->tags(playing));
      layers->setCoverOf(input.album->file(playing));
    }
    if (frames < firstFrame) {
      {
        const ModuleCall call("render", frames);
        if (replayTiny) {
          visualiser->render(replayPixels.data(), kReplaySize, kReplaySize, kReplaySize,
                             window.left(from, kRecordSamples), window.right(from, kRecordSamples));
        } else {
          visualiser->render(pixels.data(), drawWidth, drawHeight, drawWidth, window.left(from, kRecordSamples),
                             window.right(from, kRecordSamples));
        }
      }
      window.dropBefore(next);
      if (events.progress) events.progress(frames + 1);
      continue;
    }
    {
      const ModuleCall call("render", frames);
      visualiser->render(pixels.data(), drawWidth, drawHeight, drawWidth, window.left(from, kRecordSamples),
                         window.right(from, kRecordSamples), black);
    }
    if (records.is_open()) {
      records.write(reinterpret_cast<const char*>(&visualiser->lastRecord()), sizeof(AudioFrame));
    }
    black = false;
    if (layers && (!onlyFrame || frames == *onlyFrame)) {
      const std::uint32_t* light = pixels.data();
      if (!enlarged.empty()) {
        scaleUpNearest(pixels.data(), drawWidth, drawHeight, drawWidth, job.look.pixelSize, enlarged.data(), job.width);
        light = enlarged.data();
      }
      writer.writeVideoFrame(job.alpha ? layers->composeAlpha(light, job.width) : layers->compose(light, job.width),
                             job.width);
    } else if (!onlyFrame || frames == *onlyFrame) {
      if (!enlarged.empty()) {
        // The writer reads the enlarged frame, so the module's own is
        // cleared by the visualiser.
        scaleUpNearest(pixels.data(), drawWidth, drawHeight, drawWidth, job.look.pixelSize, enlarged.data(), job.width);
        writer.writeVideoFrame(enlarged.data(), job.width);
      } else if (visualiser->clearsEachFrame()) {
        black = writer.writeVideoFrameAndClear(pixels.data(), job.width);
      } else {
        writer.writeVideoFrame(pixels.data(), job.width);
      }
    }
    if (track) {
      passSound((frames + 1 - firstFrame) * job.look.rate.den * track->format().rate / job.look.rate.num);
    } else if (!onlyFrame && !job.part) {
      const std::span<const float> left = window.left(from, next - from);
      const std::span<const float> right = window.right(from, next - from);
      if (!left.empty()) writer.writeAudio(left.data(), right.data(), left.size());
    }
    window.dropBefore(next);
    if (events.progress) events.progress(frames + 1);
  }
  // A stated length that was longer than the audio.
  if (onlyFrame && frames <= *onlyFrame) throw Error(snapshotPastTheEnd(job, input));
  if (!onlyFrame && frames <= firstFrame) {
    if (job.part) throw Error("--part " + partText(job) + " starts past the end of " + input.name);
    throw startPastTheEnd(job, input);
  }
  // The track's last samples after the last frame's start.
  if (track) passSound(std::nullopt);
  if (input.album && !job.part) writer.setChapters(albumChapters(*input.album, window.total()));
  writer.finish();
  throwIfInterrupted();
  if (records.is_open()) {
    records.close();
    if (!records) throw Error("cannot write the records to " + quoted(*job.records) + " (is the disk full?)");
  }
  output.commit(job.snapshotAt ? frames : frames - firstFrame, warn);
  if (recordsFile) recordsFile->commit(frames - firstFrame, warn);
  timings.total = std::chrono::duration<double>(Clock::now() - started).count();
  timings.visualiser = visualiser->timings();
  timings.writer = writer.timings();
  report.frames = frames;
  report.written = job.snapshotAt ? 1 : frames - firstFrame;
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
