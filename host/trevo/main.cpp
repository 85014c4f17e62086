// trevo: the command line. Turns an audio file (or the built-in demo) into a
// music video drawn by trevo.svp; every failure ends here as one line.
#include <unistd.h>
#include <CLI/CLI.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/crash_guard.h"
#include "host/common/emergency_exit.h"
#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/common/option_values.h"
#include "host/trevo/output_file.h"
#include "host/trevo/play_command.h"
#include "host/trevo/render_job.h"

namespace {

// Option values as typed; parsed by our own rules so that every message
// names its option the same way.
struct Arguments {
  std::string input;
  std::string output;
  std::string module;
  std::string size = "1280x720";
  std::string fps = "30";
  std::string pixelSize = "1";
  std::string audioStream;
  std::string title;
  std::string artist;
  std::string album;
  std::vector<std::string> metadata;
  std::string pixFmt = "yuv420p";
  std::string start;
  std::string duration;
  std::string at;
  std::string crf;
  std::string preset;
  std::string gain = "auto";
  std::string background = "black";
  std::string trails;
  std::string format;
  std::string records;
  bool overwrite = false;
  bool quiet = false;
  bool timings = false;
};

constexpr const char* kUsage =
    "usage: trevo render [INPUT] [-o OUTPUT] [OPTIONS]   render INPUT (or the built-in demo) to a video\n"
    "       trevo snapshot INPUT --at TIME -o PNG         render one frame to a PNG\n"
    "       trevo play [FILE] [OPTIONS]                   play FILE (or the demo) in a window; --capture: what the "
    "system plays\n"
    "Run 'trevo render --help', 'trevo snapshot --help' or 'trevo play --help' for the options.\n";

constexpr std::string_view kSubcommands[] = {"render", "snapshot", "play"};

// The animation is a fixed step per module call, so a host that drew more
// frames per second would play it faster; the help says so wherever --fps is.
constexpr const char* kPaceNote =
    "The animation advances one step per frame: --fps sets its pace as well as its smoothness\n"
    "(60 fps moves twice as fast as 30).";

void addCommonOptions(CLI::App& command, Arguments& a)
{
  command
      .add_option("--module", a.module,
                  "trevo.svp to load (default: $TREVO_MODULE, then beside\nthis program, then ../lib/trevo/)")
      ->type_name("PATH");
  command.add_option("--size", a.size, "frame size up to 8192x8192, or a name: hd720, hd1080, 4k, vga, ...")
      ->type_name("WxH")
      ->capture_default_str();
  command
      .add_option("--pixel-size", a.pixelSize,
                  "draw at WxH / N and enlarge by N (nearest neighbour): the look of a\n"
                  "low-resolution screen; from 2 on, coloured dots keep their colour\nin yuv420p")
      ->type_name("N")
      ->capture_default_str();
  command
      .add_option("--fps", a.fps,
                  "frames per second: 30, 29.97, 30000/1001, ntsc, pal, film, ...;\n"
                  "also the animation's pace (one step per frame)")
      ->type_name("FPS")
      ->capture_default_str();
  command
      .add_option("--gain", a.gain,
                  "auto: bring quiet and loud music to one level for the picture;\n"
                  "G: scale the audio the module sees by G (1: as decoded);\nnever the sound track")
      ->type_name("auto|G")
      ->capture_default_str();
  command.add_option("--background", a.background, "black: clear every frame (not with --trails)")
      ->type_name("MODE")
      ->capture_default_str();
  command.add_option("--trails", a.trails, "keep the previous frame, faded by F (0 < F < 1),\nso light leaves trails")
      ->type_name("F");
  command.add_flag("-y", a.overwrite, "overwrite an existing output");
  command.add_flag("--quiet", a.quiet, "print no progress, and no notes on what the sound track's codec\nchanged");
  command.add_flag("--timings", a.timings, "print where the time went");
  // Unknown options are collected and named by main, in its own words.
  command.allow_extras();
}

// The message for what a subcommand did not take: an unknown option, or an
// argument too many.
std::string unexpectedArgument(const std::string& arg)
{
  if (arg.size() > 1 && arg[0] == '-') return "unknown option " + arg.substr(0, arg.find('='));
  return "unexpected argument \"" + arg + "\"";
}

// A value that is given but empty ("$FILE" with FILE unset) would otherwise
// read as the option left out: the demo for no input, the default name for
// no -o, the module search for no --module.
std::optional<std::string> emptyValueOf(const CLI::App& command)
{
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_items_expected_min() == 0 || option->count() == 0) continue;
    const auto& results = option->results();
    if (std::none_of(results.begin(), results.end(), [](const std::string& r) { return r.empty(); })) continue;
    if (option->get_positional()) return option->get_name(true) + " \"\": an empty file name";
    const std::string name = option->get_snames().empty() ? option->get_name() : "-" + option->get_snames().front();
    return name + " \"\": an empty value";
  }
  return std::nullopt;
}

trevo::RenderJob makeJob(const Arguments& a, bool snapshot, bool backgroundGiven)
{
  trevo::RenderJob job;
  if (!a.input.empty()) job.input = a.input;
  job.output = !a.output.empty() ? std::filesystem::path(a.output) : trevo::defaultOutputFor(job.input);
  job.format = a.format;
  if (!a.module.empty()) job.module = a.module;
  const trevo::Size size = trevo::parseSize(a.size);
  job.width = size.width;
  job.height = size.height;
  job.rate = trevo::parseFrameRate(a.fps);
  job.pixelSize = trevo::parseWholeNumber("--pixel-size", a.pixelSize);
  if (!a.audioStream.empty()) {
    job.audioStream = trevo::parseWholeNumber("--audio-stream", a.audioStream);
    if (*job.audioStream < 0) throw trevo::UsageError("--audio-stream counts from 0");
    if (!job.input) throw trevo::UsageError("--audio-stream picks a stream of INPUT, and none is given");
  }
  for (const std::string& tag : a.metadata) {
    const auto equals = tag.find('=');
    if (equals == std::string::npos || equals == 0) {
      throw trevo::UsageError("--metadata \"" + tag + "\": expected KEY=VALUE, like date=1999");
    }
    job.metadata.emplace_back(tag.substr(0, equals), tag.substr(equals + 1));
  }
  for (const auto& [key, value] : {std::pair{"title", &a.title}, {"artist", &a.artist}, {"album", &a.album}}) {
    if (!value->empty()) job.metadata.emplace_back(key, *value);
  }
  if (a.pixFmt == "yuv444p") {
    job.pixelFormat = trevo::PixelFormat::Yuv444p;
  } else if (a.pixFmt != "yuv420p") {
    throw trevo::UsageError("--pix-fmt \"" + a.pixFmt + "\": yuv420p or yuv444p");
  }
  if (!a.start.empty()) job.start = trevo::parseSeconds("--start", a.start);
  if (!a.duration.empty()) job.duration = trevo::parseSeconds("--duration", a.duration);
  if (snapshot) job.snapshotAt = trevo::parseSeconds("--at", a.at);
  if (!a.crf.empty()) job.crf = trevo::parseWholeNumber("--crf", a.crf);
  job.preset = a.preset;
  if (const auto gain = trevo::parseGain(a.gain)) job.gain = static_cast<float>(*gain);
  if (!a.trails.empty() && backgroundGiven) {
    throw trevo::UsageError("--trails and --background exclude each other: --trails F replaces the black background");
  }
  if (a.background != "black") {
    throw trevo::UsageError("--background \"" + a.background + "\": the one background is black (or use --trails F)");
  }
  if (!a.trails.empty()) job.trails = static_cast<float>(trevo::parseNumber("--trails", a.trails));
  if (!a.records.empty()) job.records = a.records;
  job.overwrite = a.overwrite;
  job.quiet = a.quiet;
  job.timings = a.timings;
  return job;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  // What comes before a subcommand: help, the version, or a mistake that
  // CLI11 would only answer with "a subcommand is required".
  const std::string first = argv[1];
  if (first != "-h" && first != "--help" && first != "--version") {
    if (first.size() > 1 && first[0] == '-') {
      std::fprintf(stderr, "trevo: %s (see trevo --help)\n", unexpectedArgument(first).c_str());
      return 2;
    }
    if (std::find(std::begin(kSubcommands), std::end(kSubcommands), first) == std::end(kSubcommands)) {
      std::fprintf(stderr, "trevo: unknown subcommand \"%s\" (use render, snapshot or play; see trevo --help)\n",
                   first.c_str());
      return 2;
    }
  }
  const std::string help = "see trevo " + (first[0] == '-' ? std::string() : first + " ") + "--help";

  CLI::App app{"trevo: turns music into a video drawn by the trevo.svp visualisation module", "trevo"};
  app.set_version_flag("--version", std::string("trevo ") + TREVO_VERSION);
  app.require_subcommand(1);

  Arguments renderArgs;
  CLI::App* render = app.add_subcommand("render", "render INPUT (or the built-in demo) to a video");
  render->add_option("INPUT", renderArgs.input, "audio file, - for standard input; none: a 20 s built-in demo")
      ->type_name("FILE");
  render
      ->add_option("-o,--output", renderArgs.output,
                   "OUTPUT: .mp4 or .mkv (H.264 + AAC), .webm (VP9 + Opus), .y4m (the\n"
                   "encoders' input: uncompressed yuv420p, no sound), a PNG pattern like\n"
                   "frame%05d.png, or - for standard output (default: INPUT's name with .mp4, or demo.mp4)")
      ->type_name("OUTPUT");
  render
      ->add_option("--format", renderArgs.format,
                   "the container whatever OUTPUT's name: matroska (the default for -o -), webm, mpegts, y4m, mp4")
      ->type_name("NAME");
  render->add_option("--start", renderArgs.start, "where in INPUT to start: seconds or [HH:]MM:SS[.m]")
      ->type_name("TIME");
  render->add_option("--duration", renderArgs.duration, "how much to render: seconds or [HH:]MM:SS[.m]")
      ->type_name("TIME");
  render->add_option("--crf", renderArgs.crf, "encoder quality: H.264 0-51 (default 20), VP9 0-63 (default 30)")
      ->type_name("N");
  render
      ->add_option("--preset", renderArgs.preset,
                   "x264 preset, ultrafast to veryslow (default medium);\n"
                   "for .webm the VP9 speed 0-8 (default 7; 6-8 use libvpx's realtime mode)")
      ->type_name("NAME");
  render
      ->add_option("--records", renderArgs.records,
                   "also write every frame's audio record, 1,540 bytes each in order,\nexactly as the module gets it")
      ->type_name("FILE");
  render
      ->add_option("--audio-stream", renderArgs.audioStream,
                   "the Nth audio stream of INPUT, from 0 (default: FFmpeg's choice),\n"
                   "for the pictures and the sound track")
      ->type_name("N");
  render->add_option("--title", renderArgs.title, "the video's title (default: INPUT's)")->type_name("TEXT");
  render->add_option("--artist", renderArgs.artist, "the video's artist (default: INPUT's)")->type_name("TEXT");
  render->add_option("--album", renderArgs.album, "the video's album (default: INPUT's)")->type_name("TEXT");
  render
      ->add_option("--metadata", renderArgs.metadata,
                   "a tag over INPUT's (title, artist, album, date, track, genre and\n"
                   "comment are copied); an empty VALUE drops it; may be repeated")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  render
      ->add_option("--pix-fmt", renderArgs.pixFmt,
                   "yuv420p, or yuv444p: full colour at every pixel (H.264 High 4:4:4,\n"
                   "VP9 profile 1), which many browsers and phones do not play")
      ->type_name("FMT")
      ->capture_default_str();
  addCommonOptions(*render, renderArgs);
  render->footer(kPaceNote);

  Arguments snapshotArgs;
  CLI::App* snapshot = app.add_subcommand("snapshot", "render one frame of INPUT to a PNG");
  snapshot->add_option("INPUT", snapshotArgs.input, "audio file")->type_name("FILE")->required();
  snapshot->add_option("--at", snapshotArgs.at, "the frame that shows this time of INPUT: seconds or [HH:]MM:SS[.m]")
      ->type_name("TIME")
      ->required();
  snapshot->add_option("-o,--output", snapshotArgs.output, "the .png to write")->type_name("PNG")->required();
  addCommonOptions(*snapshot, snapshotArgs);
  snapshot->footer(kPaceNote);
  const auto play = trevo::addPlayCommand(app);
  play->command->allow_extras();
  // Set after the subcommands, which would otherwise inherit it.
  app.footer("Run 'trevo render --help', 'trevo snapshot --help' or 'trevo play --help' for their options.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "trevo: %s (%s)\n", e.what(), help.c_str());
    return 2;
  }
  const bool isSnapshot = snapshot->parsed();
  CLI::App* command = play->command->parsed() ? play->command : isSnapshot ? snapshot : render;
  if (const auto extras = command->remaining(); !extras.empty()) {
    std::fprintf(stderr, "trevo: %s (%s)\n", unexpectedArgument(extras.front()).c_str(), help.c_str());
    return 2;
  }
  if (const auto empty = emptyValueOf(*command)) {
    std::fprintf(stderr, "trevo: %s (%s)\n", empty->c_str(), help.c_str());
    return 2;
  }

  // FFmpeg's own log would break the one-line rule; its errors reach the
  // user through our messages instead.
  av_log_set_level(AV_LOG_QUIET);

  try {
    if (play->command->parsed()) {
      trevo::installInterruptHandler();
      trevo::runPlayCommand(*play);
      return 0;
    }
    const trevo::RenderJob job =
        makeJob(isSnapshot ? snapshotArgs : renderArgs, isSnapshot, command->count("--background") > 0);
    trevo::setEmergencyProgramName("trevo");
    trevo::installExitOnInterrupt();
    trevo::installCrashGuard();
    trevo::runRender(job, [](const std::string& line) { std::fprintf(stderr, "trevo: warning: %s\n", line.c_str()); });
    return 0;
  } catch (const trevo::UsageError& e) {
    std::fprintf(stderr, "trevo: %s (%s)\n", e.what(), help.c_str());
    return 2;
  } catch (const trevo::Interrupted& e) {
    // Start a fresh line if the progress bar holds this one.
    std::fprintf(stderr, "%strevo: %s\n", isatty(STDERR_FILENO) != 0 ? "\n" : "", e.what());
    return 128 + e.signal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trevo: %s\n", e.what());
    return 1;
  }
}
