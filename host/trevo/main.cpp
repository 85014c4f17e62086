// trevo: the command line. Turns an audio file (or the built-in demo) into a
// music video drawn by trevo.svp; every failure ends here as one line.
#include <unistd.h>
#include <CLI/CLI.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/common/option_values.h"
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
  std::string start;
  std::string duration;
  std::string at;
  std::string crf;
  std::string preset;
  std::string gain = "1";
  std::string background = "black";
  std::string trails;
  bool overwrite = false;
  bool quiet = false;
  bool timings = false;
};

void addCommonOptions(CLI::App& command, Arguments& a)
{
  command.add_option("--module", a.module, "trevo.svp to load (default: beside this program)")->type_name("PATH");
  command.add_option("--size", a.size, "frame size, up to 8192x8192")->type_name("WxH")->capture_default_str();
  command.add_option("--fps", a.fps, "frames per second: 30, 29.97 or 30000/1001")
      ->type_name("FPS")
      ->capture_default_str();
  command.add_option("--gain", a.gain, "scale the audio the module sees (not the sound track)")
      ->type_name("G")
      ->capture_default_str();
  auto* background = command.add_option("--background", a.background, "black: clear every frame")
                         ->type_name("MODE")
                         ->capture_default_str();
  auto* trails =
      command
          .add_option("--trails", a.trails, "keep the previous frame, faded by F (0 < F < 1), so light leaves trails")
          ->type_name("F");
  trails->excludes(background);
  command.add_flag("-y", a.overwrite, "overwrite an existing output");
  command.add_flag("--quiet", a.quiet, "print no progress");
  command.add_flag("--timings", a.timings, "print where the time went");
}

trevo::RenderJob makeJob(const Arguments& a, bool snapshot)
{
  trevo::RenderJob job;
  if (!a.input.empty()) job.input = a.input;
  if (!a.output.empty()) {
    job.output = a.output;
  } else {
    job.output = job.input ? job.input->stem().string() + ".mp4" : std::string("demo.mp4");
  }
  if (!a.module.empty()) job.module = a.module;
  const trevo::Size size = trevo::parseSize(a.size);
  job.width = size.width;
  job.height = size.height;
  job.rate = trevo::parseFrameRate(a.fps);
  if (!a.start.empty()) job.start = trevo::parseSeconds("--start", a.start);
  if (!a.duration.empty()) job.duration = trevo::parseSeconds("--duration", a.duration);
  if (snapshot) job.snapshotAt = trevo::parseSeconds("--at", a.at);
  if (!a.crf.empty()) job.crf = trevo::parseWholeNumber("--crf", a.crf);
  job.preset = a.preset;
  job.gain = static_cast<float>(trevo::parseNumber("--gain", a.gain));
  if (a.background != "black") {
    throw trevo::Error("--background \"" + a.background + "\": the one background is black (or use --trails F)");
  }
  if (!a.trails.empty()) job.trails = static_cast<float>(trevo::parseNumber("--trails", a.trails));
  job.overwrite = a.overwrite;
  job.quiet = a.quiet;
  job.timings = a.timings;
  return job;
}

}  // namespace

int main(int argc, char** argv)
{
  CLI::App app{"trevo: turns music into a video drawn by the trevo.svp visualisation module", "trevo"};
  app.set_version_flag("--version", std::string("trevo ") + TREVO_VERSION);
  app.require_subcommand(1);

  Arguments renderArgs;
  CLI::App* render = app.add_subcommand("render", "render INPUT (or the built-in demo) to a video");
  render->add_option("INPUT", renderArgs.input, "audio file; none: a 20 s built-in demo")->type_name("FILE");
  render
      ->add_option("-o,--output", renderArgs.output,
                   "OUTPUT: .mp4 (H.264 + AAC), .mkv (H.264 + AAC), .webm (VP9 + Opus) or a PNG "
                   "pattern like frame%05d.png (default: INPUT's name with .mp4, or demo.mp4)")
      ->type_name("OUTPUT");
  render->add_option("--start", renderArgs.start, "seconds into INPUT to start at")->type_name("SECONDS");
  render->add_option("--duration", renderArgs.duration, "seconds to render")->type_name("SECONDS");
  render->add_option("--crf", renderArgs.crf, "encoder quality: H.264 0-51 (default 20), VP9 0-63 (default 30)")
      ->type_name("N");
  render
      ->add_option("--preset", renderArgs.preset,
                   "x264 preset, ultrafast to veryslow (default medium); for .webm the VP9 speed 0-8 (default 4)")
      ->type_name("NAME");
  addCommonOptions(*render, renderArgs);

  Arguments snapshotArgs;
  CLI::App* snapshot = app.add_subcommand("snapshot", "render one frame of INPUT to a PNG");
  snapshot->add_option("INPUT", snapshotArgs.input, "audio file")->type_name("FILE")->required();
  snapshot->add_option("--at", snapshotArgs.at, "the frame that shows this time of INPUT")
      ->type_name("SECONDS")
      ->required();
  snapshot->add_option("-o,--output", snapshotArgs.output, "the .png to write")->type_name("PNG")->required();
  addCommonOptions(*snapshot, snapshotArgs);
  // Set after the subcommands, which would otherwise inherit it.
  app.footer("Run 'trevo render --help' or 'trevo snapshot --help' for their options.");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "trevo: %s (see trevo --help)\n", e.what());
    return 2;
  }

  // FFmpeg's own log would break the one-line rule; its errors reach the
  // user through our messages instead.
  av_log_set_level(AV_LOG_QUIET);

  try {
    const bool isSnapshot = snapshot->parsed();
    const trevo::RenderJob job = makeJob(isSnapshot ? snapshotArgs : renderArgs, isSnapshot);
    trevo::installInterruptHandler();
    trevo::runRender(job, [](const std::string& line) { std::fprintf(stderr, "trevo: warning: %s\n", line.c_str()); });
    return 0;
  } catch (const trevo::Interrupted& e) {
    // Start a fresh line if the progress bar holds this one.
    std::fprintf(stderr, "%strevo: %s\n", isatty(STDERR_FILENO) != 0 ? "\n" : "", e.what());
    return 128 + e.signal();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "trevo: %s\n", e.what());
    return 1;
  }
}
