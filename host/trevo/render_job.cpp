// The render loop: module, audio records, the host's buffer between frames,
// the writer, progress and the timing totals behind --timings.
#include "host/trevo/render_job.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/module_loader.h"
#include "host/trevo/audio_track.h"
#include "host/trevo/error.h"
#include "host/trevo/quoted.h"
#include "host/trevo/output_file.h"
#include "host/trevo/progress.h"

namespace trevo {

namespace {

using Clock = std::chrono::steady_clock;


std::string secondsText(double s)
{
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

// %g drops trailing zeros, so messages show 0.5 and not 0.500000.
std::string numberText(double v)
{
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// Rounds to the nearest sample, so a time that isn't quite exact in binary doesn't lose a sample.
std::int64_t toSamples(double seconds) { return std::llround(seconds * kWorkingRate); }

// Accumulates the wall time of one stage.
class Stopwatch {
 public:
  // The time is added when the scope ends, by an exception too, so total must outlive the
  // stopwatch.
  explicit Stopwatch(double& total) : total_(total) {}
  ~Stopwatch() { total_ += std::chrono::duration<double>(Clock::now() - start_).count(); }
  // A copy would add the same stretch of time a second time.
  Stopwatch(const Stopwatch&) = delete;
  Stopwatch& operator=(const Stopwatch&) = delete;

 private:
  double& total_;
  Clock::time_point start_ = Clock::now();
};

// Seconds spent on the rendering thread; the writer keeps its own in WriterTimings.
struct Timings {
  double decoding = 0;
  double records = 0;
  double buffer = 0;
  double module = 0;
  double total = 0;
};

// Multiplies every channel byte by factor / 65536, rounding down so that
// light always decays to black. Bits 24-31 stay 0.
void fade(std::vector<std::uint32_t>& pixels, std::uint32_t factor)
{
  // Needs a factor below 65536, so that every byte above 0 shrinks by at least 1. With 58982
  // (0.9), 255 becomes 229 and 1 becomes 0.
  auto* bytes = reinterpret_cast<std::uint8_t*>(pixels.data());
  const std::size_t count = pixels.size() * sizeof(std::uint32_t);
  for (std::size_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<std::uint8_t>((bytes[i] * factor) >> 16);
  }
}

// The part of the track that the video shows, from --start for --duration.
AudioTrack segmentOf(AudioTrack track, const RenderJob& job, const std::string& inputName)
{
  const std::int64_t first = toSamples(job.start);
  // An empty track ends up here even with a start of 0.
  if (first >= track.sampleCount()) {
    throw Error("--start " + numberText(job.start) + " is past the end of " + inputName + " (" +
                secondsText(track.seconds()) + ")");
  }
  std::int64_t last = track.sampleCount();
  // A duration that runs past the end is cut: 5 s from second 8 of a 10 s track gives 2 s.
  if (job.duration) last = std::min(last, first + toSamples(*job.duration));
  // Hands the whole track back without copying its samples.
  if (first == 0 && last == track.sampleCount()) return track;
  AudioTrack part;
  part.left.assign(track.left.begin() + first, track.left.begin() + last);
  part.right.assign(track.right.begin() + first, track.right.begin() + last);
  return part;
}

// The frame that shows the audio at sample s: the last one that starts at
// or before it.
std::int64_t frameAt(std::int64_t s, FrameRate rate)
{
  // A first estimate by whole-number division; the loops then settle it against frameStartSample,
  // whose rounding may differ by a frame. At 30/1, one second of samples gives 30.
  std::int64_t n = s * rate.num / (rate.den * kWorkingRate);
  while (frameStartSample(n + 1, rate) <= s) ++n;
  while (n > 0 && frameStartSample(n, rate) > s) --n;
  return n;
}

void printTimings(const Timings& t, const WriterTimings& w, std::int64_t frames, FrameRate rate)
{
  const double video = static_cast<double>(frames * rate.den) / static_cast<double>(rate.num);
  // The encoder's own time is left out, since it overlaps the other stages.
  const double other = t.total - t.decoding - t.records - t.buffer - t.module - w.conversion - w.waiting;
  std::fprintf(stderr, "trevo: timings for %lld frames, %.2f s of video in %.2f s (%.2fx realtime)\n",
               static_cast<long long>(frames), video, t.total, t.total > 0 ? video / t.total : 0.0);
  const auto row = [&](const char* name, double s) {
    std::fprintf(stderr, "  %-26s %8.3f s %6.1f %%\n", name, s, t.total > 0 ? 100 * s / t.total : 0.0);
  };
  row("decoding and resampling", t.decoding);
  row("building audio records", t.records);
  row("clearing/fading buffer", t.buffer);
  row("module render calls", t.module);
  row("pixel conversion", w.conversion);
  row("waiting for the encoder", w.waiting);
  row("other", other);
  std::fprintf(stderr, "  and on the encoder thread, alongside:\n");
  row("encoding and muxing", w.encoding);
}

}  // namespace

// Refuses a job whose options don't fit its output. runRender calls it first, before the output or
// the module is touched.
void checkJob(const RenderJob& job)
{
  const OutputKind kind = outputKindFor(job.output);
  const std::string size = std::to_string(job.width) + "x" + std::to_string(job.height);
  // A name like frame%05d.png counts as a sequence, so it is refused for a snapshot, and a plain
  // .png is refused for a render.
  if (job.snapshotAt && kind != OutputKind::Png) {
    throw Error("-o " + quoted(job.output) + ": a snapshot is written as one .png file");
  }
  if (!job.snapshotAt && kind == OutputKind::Png) {
    throw Error("-o " + quoted(job.output) +
                ": for PNG frames give a pattern like frame%05d.png (or use trevo snapshot for one frame)");
  }
  // yuv420p keeps one colour sample for each 2 x 2 pixels, so a width of 1279 would leave half a
  // block over.
  if (needsEvenSize(kind) && (job.width % 2 != 0 || job.height % 2 != 0)) {
    throw Error("--size \"" + size + "\": width and height must be even for " +
                job.output.extension().string() + " (yuv420p)");
  }
  if (job.duration && *job.duration <= 0) throw Error("--duration must be more than 0 seconds");
  // Written as a negation so that NaN, which fails every comparison, is refused too; the --trails
  // test below does the same.
  if (!(job.gain >= 0) || !std::isfinite(job.gain)) throw Error("--gain must be a number of at least 0");
  if (job.trails && !(*job.trails > 0 && *job.trails < 1)) {
    throw Error("--trails " + numberText(*job.trails) + ": the fade factor must lie between 0 and 1");
  }
  if (kind == OutputKind::WebM) {
    if (job.crf && (*job.crf < 0 || *job.crf > 63)) throw Error("--crf for VP9 (.webm) must be 0 to 63");
    if (!job.preset.empty()) {
      // Exactly one digit: 8 passes, 9 and 08 don't. The writer turns this text into a number with
      // std::stoi and counts on it being one.
      const bool speed = job.preset.size() == 1 && job.preset[0] >= '0' && job.preset[0] <= '8';
      if (!speed) throw Error("--preset \"" + job.preset + "\": for VP9 (.webm) give the speed 0 (best) to 8 (fastest)");
    }
  } else if (hasAudio(kind)) {
    if (job.crf && (*job.crf < 0 || *job.crf > 51)) throw Error("--crf for H.264 must be 0 to 51");
    if (!job.preset.empty() && !isX264Preset(job.preset)) {
      throw Error("--preset \"" + job.preset + "\": not an x264 preset (ultrafast, superfast, veryfast, faster, "
                  "fast, medium, slow, slower, veryslow)");
    }
  }
}

// Decodes the whole sound first, then renders frame by frame into one buffer that lives across
// frames. An exception on the way skips the commit.
void runRender(const RenderJob& job)
{
  checkJob(job);
  const auto started = Clock::now();
  Timings timings;
  const OutputKind kind = outputKindFor(job.output);
  OutputFile output(job.output, kind, job.overwrite);

  const LoadedModule module(job.module ? *job.module : defaultModulePath());

  const std::string inputName = job.input ? quoted(*job.input) : std::string("the demo");
  AudioTrack track;
  {
    const Stopwatch watch(timings.decoding);
    track = job.input ? decodeAudioFile(*job.input,
                                        [](const std::string& line) {
                                          std::fprintf(stderr, "trevo: warning: %s\n", line.c_str());
                                        })
                      : makeDemoTrack();
  }
  throwIfInterrupted();

  std::int64_t frames = 0;
  std::optional<std::int64_t> onlyFrame;  // a snapshot keeps this frame alone
  if (job.snapshotAt) {
    const std::int64_t at = toSamples(*job.snapshotAt);
    if (at >= track.sampleCount()) {
      throw Error("--at " + numberText(*job.snapshotAt) + " is past the end of " + inputName + " (" +
                  secondsText(track.seconds()) + ")");
    }
    onlyFrame = frameAt(at, job.rate);
    // The frames before the wanted one are rendered as well, because trails carry light from one
    // to the next. For frame 90, 91 are rendered and one is written.
    frames = *onlyFrame + 1;
  } else {
    // Only a render is cut to its segment; --at counts from the start of the whole track.
    track = segmentOf(std::move(track), job, inputName);
    frames = frameCount(track.sampleCount(), job.rate);
  }

  VideoWriter writer(output.writePath(), kind, VideoSettings{job.width, job.height, job.rate, job.crf, job.preset});

  AudioFrameBuilder builder;
  AudioFrame record{};
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(job.width) * static_cast<std::size_t>(job.height), 0);
  // trails as a 16-bit fraction: 0.9 gives 58982. checkJob keeps it under 1, so the factor is at
  // most 65535, as fade needs.
  const auto fadeFactor = job.trails ? static_cast<std::uint32_t>(std::floor(*job.trails * 65536.0)) : 0u;
  Progress progress(frames, job.rate, !job.quiet);

  module.init();
  for (std::int64_t n = 0; n < frames; ++n) {
    throwIfInterrupted();
    const std::int64_t from = frameStartSample(n, job.rate);
    {
      const Stopwatch watch(timings.records);
      builder.build(track, from, job.gain, record);
    }
    {
      const Stopwatch watch(timings.buffer);
      if (job.trails) {
        fade(pixels, fadeFactor);
      } else {
        std::fill(pixels.begin(), pixels.end(), 0u);
      }
    }
    {
      const Stopwatch watch(timings.module);
      if (!module.render(pixels.data(), job.width, job.height, job.width, record)) {
        throw Error(quoted(module.path()) + " refused to render frame " + std::to_string(n));
      }
    }
    // The writer converts the picture before it returns, so the next turn may fade or clear the
    // same buffer.
    if (!onlyFrame || n == *onlyFrame) writer.writeVideoFrame(pixels.data(), job.width);
    if (!onlyFrame) {
      // Each chunk ends where the next frame starts, so the sound has neither gaps nor overlaps;
      // the last one stops at the end of the track.
      const std::int64_t to = std::min(frameStartSample(n + 1, job.rate), track.sampleCount());
      if (to > from) {
        const auto offset = static_cast<std::size_t>(from);
        writer.writeAudio(track.left.data() + offset, track.right.data() + offset, static_cast<std::size_t>(to - from));
      }
    }
    progress.update(n + 1);
  }
  // Flushes the encoders, writes the trailer and rethrows an encoder thread's error, so it has to
  // come before commit.
  writer.finish();
  throwIfInterrupted();
  output.commit(frames);
  progress.finish();

  // Taken after finish, so the wait for the encoders to run dry is included and appears under
  // "other".
  timings.total = std::chrono::duration<double>(Clock::now() - started).count();
  if (job.timings) printTimings(timings, writer.timings(), frames, job.rate);
  if (!job.quiet) {
    // A snapshot reports its single picture, not the frames rendered to reach it.
    const std::int64_t shown = job.snapshotAt ? 1 : frames;
    std::fprintf(stderr, "trevo: wrote %s (%lld frame%s) in %s\n", quoted(job.output).c_str(),
                 static_cast<long long>(shown), shown == 1 ? "" : "s", secondsText(timings.total).c_str());
  }
}

}  // namespace trevo
