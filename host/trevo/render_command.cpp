// The render and snapshot subcommands' options, and the report of a run.
#include "host/trevo/render_command.h"

#include <cmath>
#include <cstdio>

#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/common/number_text.h"
#include "host/common/option_values.h"
#include "host/common/quoted.h"
#include "host/loader/module_loader.h"
#include "host/output/output_file.h"
#include "host/trevo/tag_arguments.h"

namespace trevo {
namespace {

void addCommonOptions(CLI::App& command, RenderArguments& a)
{
  command
      .add_option("--module", a.module,
                  "trevo.svp to load (default: $TREVO_MODULE, then beside\nthis program, then ../lib/trevo/)")
      ->type_name("PATH");
  command
      .add_option(
          "--size", a.size,
          "frame size up to " + sizeText(kMaxDimension, kMaxDimension) + ", or a name: hd720, hd1080, 4k, vga, ...")
      ->type_name("WxH")
      ->capture_default_str();
  addLookOptions(command, a.look);
  addLayerOptions(command, a.layers);
  command.add_flag("--alpha", a.alpha,
                   "PNG with an alpha channel: the light alone (and the text), its\n"
                   "brightest channel as alpha, to lay over footage in an editor");
  command.add_flag("-y", a.overwrite, "overwrite an existing output");
  command.add_flag("--quiet", a.quiet, "print no progress, and no notes on what the sound track's codec\nchanged");
  command.add_flag("--timings", a.timings, "print where the time went");
  // Unknown options are collected and named by main, in its own words.
  command.allow_extras();
}

// --title, --artist, --album and --metadata; whose: "video" or "text's".
void addTagOptions(CLI::App& command, RenderArguments& a, const std::string& whose)
{
  command.add_option("--title", a.title, "the " + whose + " title (default: INPUT's)")->type_name("TEXT");
  command.add_option("--artist", a.artist, "the " + whose + " artist (default: INPUT's)")->type_name("TEXT");
  command.add_option("--album", a.album, "the " + whose + " album (default: INPUT's)")->type_name("TEXT");
  command
      .add_option("--metadata", a.metadata,
                  "a tag over INPUT's (title, artist, album, date, track, genre and\n"
                  "comment are copied); an empty VALUE drops it; may be repeated")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
}

}  // namespace

RenderJob makeRenderJob(const RenderArguments& a, bool snapshot, bool backgroundGiven)
{
  RenderJob job;
  std::vector<std::string> inputs = a.inputs;
  if (!a.input.empty()) inputs.insert(inputs.begin(), a.input);
  if (!inputs.empty()) job.input = inputs.front();
  for (std::size_t i = 1; i < inputs.size(); ++i) job.moreInputs.emplace_back(inputs[i]);
  if (a.each) throw UsageError("--each makes a job for each input (makeEachJobs)");
  job.output = !a.output.empty() ? std::filesystem::path(a.output) : defaultOutputFor(job.input);
  job.format = a.format;
  if (!a.module.empty()) job.module = a.module;
  const Size size = parseSize(a.size);
  job.width = size.width;
  job.height = size.height;
  job.look = parseLook(a.look);
  if (!a.audioStream.empty()) {
    job.audioStream = parseWholeNumber("--audio-stream", a.audioStream);
    if (*job.audioStream < 0) throw UsageError("--audio-stream counts from 0");
    if (!job.input) throw UsageError("--audio-stream picks a stream of INPUT, and none is given");
  }
  job.metadata = tagsFromArguments(a.metadata, a.title, a.artist, a.album);
  if (a.pixFmt == "yuv444p") {
    job.pixelFormat = PixelFormat::Yuv444p;
  } else if (a.pixFmt != "yuv420p") {
    throw UsageError("--pix-fmt \"" + a.pixFmt + "\": yuv420p or yuv444p");
  }
  if (!a.start.empty()) job.start = parseSeconds("--start", a.start);
  job.freshStart = a.freshStart;
  if (job.freshStart && job.start <= 0) throw UsageError("--fresh-start is for a render from a --start");
  if (!a.part.empty()) {
    const auto slash = a.part.find('/');
    if (slash == std::string::npos) throw UsageError("--part \"" + a.part + "\": expected K/N, like 2/4");
    job.part = std::pair{parseWholeNumber("--part", a.part.substr(0, slash)),
                         parseWholeNumber("--part", a.part.substr(slash + 1))};
  }
  if (!a.duration.empty()) job.duration = parseSeconds("--duration", a.duration);
  if (snapshot) job.snapshotAt = parseSeconds("--at", a.at);
  if (!a.crf.empty()) job.crf = parseWholeNumber("--crf", a.crf);
  job.preset = a.preset;
  // Over a picture the trails fade the light alone; the black background
  // clears what they would keep.
  if (!a.look.trails.empty() && backgroundGiven && a.layers.background == "black") {
    throw UsageError("--trails and --background black exclude each other: --trails F replaces the black background");
  }
  job.layers = parseLayers(a.layers);
  job.notes = layerNotes(a.layers);
  if (!a.records.empty()) job.records = a.records;
  job.alpha = a.alpha;
  job.overwrite = a.overwrite;
  job.quiet = a.quiet;
  job.timings = a.timings;
  return job;
}

std::unique_ptr<RenderCommands> addRenderCommands(CLI::App& app)
{
  auto commands = std::make_unique<RenderCommands>();
  RenderCommands& r = *commands;
  CLI::App* render = r.render = app.add_subcommand("render", "render INPUT (or the built-in demo) to a video");
  render
      ->add_option("INPUT", r.renderArgs.inputs,
                   "audio file, - for standard input; none: a 20 s built-in demo;\n"
                   "several: one video of them back to back, a chapter each")
      ->type_name("FILE");
  render->add_flag("--each", r.renderArgs.each,
                   "a video for each INPUT instead, named after it; one that fails is\nskipped");
  render
      ->add_option("-o,--output", r.renderArgs.output,
                   "OUTPUT: .mp4 or .mkv (H.264 + AAC), .webm (VP9 + Opus), .y4m (the\n"
                   "encoders' input: uncompressed yuv420p, no sound), a PNG pattern like\n"
                   "frame%05d.png, or - for standard output (default: INPUT's name with .mp4, or demo.mp4)")
      ->type_name("OUTPUT");
  render
      ->add_option("--format", r.renderArgs.format,
                   "the container whatever OUTPUT's name: matroska (the default for -o -), webm, mpegts, y4m, mp4")
      ->type_name("NAME");
  render->add_option("--start", r.renderArgs.start, "where in INPUT to start: seconds or [HH:]MM:SS[.m]")
      ->type_name("TIME");
  render->add_flag("--fresh-start", r.renderArgs.freshStart,
                   "start the module afresh at --start, as if the input began there,\n"
                   "instead of the whole render's frames from there on");
  render
      ->add_option("--part", r.renderArgs.part,
                   "part K of N of the whole render, cut at multiples of " + std::to_string(kPartKeyframeInterval) +
                       " frames,\n"
                       "each a keyframe; part 1 also carries the whole sound track; join them\n"
                       "with trevo join")
      ->type_name("K/N");
  render->add_option("--duration", r.renderArgs.duration, "how much to render: seconds or [HH:]MM:SS[.m]")
      ->type_name("TIME");
  render->add_option("--crf", r.renderArgs.crf, "encoder quality: H.264 0-51 (default 20), VP9 0-63 (default 30)")
      ->type_name("N");
  render
      ->add_option("--preset", r.renderArgs.preset,
                   "x264 preset, ultrafast to veryslow (default medium);\n"
                   "for .webm the VP9 speed 0-8 (default 7; 6-8 use libvpx's realtime mode)")
      ->type_name("NAME");
  render
      ->add_option("--records", r.renderArgs.records,
                   "also write every frame's audio record, 1,540 bytes each in order,\nexactly as the module gets it")
      ->type_name("FILE");
  render
      ->add_option("--audio-stream", r.renderArgs.audioStream,
                   "the Nth audio stream of INPUT, from 0 (default: FFmpeg's choice),\n"
                   "for the pictures and the sound track")
      ->type_name("N");
  addTagOptions(*render, r.renderArgs, "video");
  render
      ->add_option("--pix-fmt", r.renderArgs.pixFmt,
                   "yuv420p, or yuv444p: full colour at every pixel (H.264 High 4:4:4,\n"
                   "VP9 profile 1), which many browsers and phones do not play")
      ->type_name("FMT")
      ->capture_default_str();
  addCommonOptions(*render, r.renderArgs);
  render->footer(LookHelp::kPaceNote);

  CLI::App* snapshot = r.snapshot = app.add_subcommand("snapshot", "render one frame of INPUT to a PNG");
  snapshot->add_option("INPUT", r.snapshotArgs.input, "audio file")->type_name("FILE")->required();
  snapshot->add_option("--at", r.snapshotArgs.at, "the frame that shows this time of INPUT: seconds or [HH:]MM:SS[.m]")
      ->type_name("TIME")
      ->required();
  snapshot->add_option("-o,--output", r.snapshotArgs.output, "the .png to write")->type_name("PNG")->required();
  // The tags the text shows, as the video will have them.
  addTagOptions(*snapshot, r.snapshotArgs, "text's");
  addCommonOptions(*snapshot, r.snapshotArgs);
  snapshot->footer(LookHelp::kPaceNote);
  return commands;
}

RenderReport runRenderCommand(const RenderJob& job, Console& console)
{
  RenderEvents events;
  events.warn = console.sink();
  events.measuring = [&](double done) { console.measuring(done, job.look.rate, !job.quiet); };
  events.started = [&](std::int64_t expected) { console.startProgress(expected, job.look.rate, !job.quiet); };
  events.total = [&](std::int64_t total) { console.setTotal(total); };
  events.progress = [&](std::int64_t done) { console.progress(done); };
  const RenderReport report = runRender(job, events);
  console.finishProgress();
  return report;
}

std::vector<RenderJob> makeEachJobs(const RenderArguments& a, bool backgroundGiven)
{
  if (a.inputs.empty()) throw UsageError("--each renders each INPUT, and none is given");
  if (!a.output.empty()) throw UsageError("--each names each video after its input: leave out -o");
  if (!a.records.empty() && a.inputs.size() > 1)
    throw UsageError(
        "--records with --each: the records of every video would go to one file; render the inputs "
        "one at a time");
  std::vector<RenderJob> jobs;
  for (const std::string& input : a.inputs) {
    if (input == "-") throw UsageError("--each: standard input (-) can be read only once, so it plays alone");
    RenderArguments one = a;
    one.inputs = {input};
    one.each = false;
    jobs.push_back(makeRenderJob(one, false, backgroundGiven));
    // Said once for the set.
    if (jobs.size() > 1) jobs.back().notes.clear();
  }
  // Each video against every input and every other video of the set, not
  // only against its own input.
  std::vector<RunFile> read;
  std::vector<RunFile> written;
  for (const RenderJob& job : jobs) {
    for (RunFile& file : filesRead(job)) read.push_back(std::move(file));
    written.push_back({job.output, "the video of " + quoted(*job.input) + ", " + quoted(job.output) + ",",
                       "--each names each video after its input, so render one of them apart"});
    if (job.records) written.push_back(filesWritten(job).back());
  }
  checkFilesApart(read, written);
  return jobs;
}

int runEachCommand(const std::vector<RenderJob>& jobs, Console& console)
{
  // One progress line over the set: what each input's header states,
  // replaced by the exact count of each input as it is done.
  std::vector<std::int64_t> estimates;
  for (const RenderJob& job : jobs) estimates.push_back(expectedFrames(job));
  const RenderJob& first = jobs.front();
  const auto rest = [&](std::size_t from) {
    std::int64_t sum = 0;
    for (std::size_t i = from; i < estimates.size(); ++i) sum += estimates[i];
    return sum;
  };
  console.startProgress(rest(0), first.look.rate, !first.quiet);
  std::int64_t done = 0;
  int failed = 0;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const RenderJob& job = jobs[i];
    RenderEvents events;
    events.warn = console.sink();
    events.total = [&](std::int64_t total) { console.setTotal(done + total + rest(i + 1)); };
    events.progress = [&](std::int64_t frames) { console.progress(done + frames); };
    try {
      const RenderReport report = runRender(job, events);
      done += report.frames;
      if (!job.quiet) console.say(summaryLine(job, report));
    } catch (const Interrupted&) {
      throw;
    } catch (const ModuleError&) {
      // Not the input's fault: the next would fail just the same.
      throw;
    } catch (const std::exception& e) {
      ++failed;
      const std::string what = e.what();
      const std::string name = job.input->string();
      console.say((what.find(name) == std::string::npos ? trevo::quoted(*job.input) + ": " + what : what) +
                  " (skipped)");
    }
    console.setTotal(done + rest(i + 1));
  }
  console.finishProgress();
  if (failed == 0) return 0;
  console.say(std::to_string(failed) + " of " + std::to_string(jobs.size()) + " inputs failed");
  return 1;
}

std::string summaryLine(const RenderJob& job, const RenderReport& report)
{
  const std::string shownName = job.output == "-" ? "to standard output" : quoted(job.output);
  return "wrote " + shownName + " (" + std::to_string(report.written) + " frame" + (report.written == 1 ? "" : "s") +
         ") in " + secondsText(report.timings.total);
}

std::vector<std::string> timingsLines(const RenderReport& report, FrameRate rate)
{
  const RenderTimings& t = report.timings;
  const VisualiserTimings& v = t.visualiser;
  const WriterTimings& w = t.writer;
  const double video = rate.secondsOf(report.frames);
  const double other =
      t.total - t.firstPass - t.decoding - v.records - v.background - v.module - w.conversion - w.waiting;
  std::vector<std::string> lines;
  char text[160];
  std::snprintf(text, sizeof text, "timings for %lld frames, %.2f s of video in %.2f s (%.2fx realtime)",
                static_cast<long long>(report.frames), video, t.total, t.total > 0 ? video / t.total : 0.0);
  lines.emplace_back(text);
  const auto row = [&](const char* name, double s) {
    std::snprintf(text, sizeof text, "  %-26s %8.3f s %6.1f %%", name, s, t.total > 0 ? 100 * s / t.total : 0.0);
    lines.emplace_back(text);
  };
  row("track loudness (1st pass)", t.firstPass);
  for (const TrackGain& g : report.trackGains) {
    const double db = 20 * std::log10(static_cast<double>(g.gain));
    if (g.loudness.lufs) {
      std::snprintf(text, sizeof text, "    track gain %+.1f dB for %.1f LUFS (%s)", db, *g.loudness.lufs,
                    g.loudness.from.c_str());
    } else {
      std::snprintf(text, sizeof text, "    track gain %+.1f dB: no sound to measure", db);
    }
    lines.emplace_back(text);
  }
  row("decoding and resampling", t.decoding);
  row("building audio records", v.records);
  row("clearing/fading buffer", v.background);
  row("module render calls", v.module);
  row("pixel conversion", w.conversion);
  row("waiting for the encoder", w.waiting);
  row("other", other);
  lines.emplace_back("  and on the encoder threads, alongside:");
  row("video encoding and muxing", w.encoding);
  row("audio encoding and muxing", w.audioEncoding);
  return lines;
}

}  // namespace trevo
