// The play subcommand's options and their checks.
#include "host/trevo/play_command.h"

#include <cstdio>

#include "host/common/error.h"
#include "host/common/option_values.h"
#include "host/common/quoted.h"
#include "host/output/files_apart.h"
#include "host/play/keys.h"
#include "host/play/player.h"
#include "host/trevo/layer_arguments.h"
#include "host/trevo/look_arguments.h"

namespace trevo {
namespace {

PlayJob makePlayJob(const PlayArguments& a)
{
  PlayJob job;
  if (!a.input.empty()) job.input = a.input;
  if (!a.module.empty()) job.module = a.module;
  const Size size = parseSize(a.size);
  job.width = size.width;
  job.height = size.height;
  job.fullscreen = a.fullscreen;
  job.look = parseLook(a.look);
  job.avOffsetMs = parseNumber("--av-offset", a.avOffset);
  job.volume = parseWholeNumber("--volume", a.volume);
  job.capture = a.capture;
  if (!a.device.empty()) job.device = a.device;
  if (!a.logFrames.empty()) job.logFrames = a.logFrames;
  job.quitAtEnd = a.quitAtEnd;
  job.layers = parseLayers(a.layers);
  job.verbose = a.verbose;
  if (!a.duration.empty()) job.duration = parseSeconds("--duration", a.duration);
  if (a.screenshot.size() == 2) {
    job.screenshotAt = parseSeconds("--screenshot-at", a.screenshot[0]);
    job.screenshot = a.screenshot[1];
  }
  return job;
}

}  // namespace

std::unique_ptr<PlayCommand> addPlayCommand(CLI::App& app)
{
  auto play = std::make_unique<PlayCommand>();
  PlayArguments& a = play->arguments;
  CLI::App* c = app.add_subcommand("play", "play FILE (or the built-in demo) in a window, or what the system plays");
  play->command = c;
  // Plain usage: the name alone, not the name and a type.
  c->add_option("FILE", a.input, "audio file; none: the built-in demo")->type_name("");
  c->add_option("--module", a.module,
                "trevo.svp to load (default: $TREVO_MODULE, beside this program,\nthen ../lib/trevo/)")
      ->type_name("PATH");
  c->add_option("--size", a.size, "the window's size")->type_name("WxH")->capture_default_str();
  c->add_flag("--fullscreen", a.fullscreen, "start in fullscreen");
  addLookOption(*c, a.look, LookArgument::Fps, ",\nwhatever the display's rate");
  addLookOption(*c, a.look, LookArgument::Gain);
  addLookOption(*c, a.look, LookArgument::Trails);
  addLayerOptions(*c, a.layers);
  addLookOption(*c, a.look, LookArgument::PixelSize);
  c->add_option("--av-offset", a.avOffset, "show the picture MS later (negative: earlier); Ctrl +/- change it")
      ->type_name("MS")
      ->capture_default_str();
  c->add_option("--volume", a.volume, "sound volume, 0 to 100")->type_name("PERCENT")->capture_default_str();
  c->add_flag("--capture", a.capture, "visualise what the system plays (the monitor of the default output)");
  c->add_option("--device", a.device, "capture from this device instead (see --list-devices)")->type_name("NAME");
  c->add_flag("--list-devices", a.listDevices, "list the capture devices (monitors marked) and quit");
  c->add_option("--log-frames", a.logFrames,
                "write a line per frame shown: frame, audio position in samples,\nwall time, frames behind, "
                "loudest band")
      ->type_name("FILE");
  c->add_flag("--quit-at-end", a.quitAtEnd, "quit when the audio ends");
  c->add_option("--duration", a.duration, "play this many seconds, then quit")->type_name("SECONDS");
  c->add_option("--screenshot-at", a.screenshot, "write the window's frame at SECONDS as a PNG")
      ->option_text("SECONDS FILE")
      ->expected(2);
  c->add_flag("--verbose", a.verbose, "also show what SDL and the sound libraries say themselves");
  c->footer(std::string(keyHelp()));
  return play;
}

void runPlayCommand(const PlayCommand& play, Console& console)
{
  if (play.arguments.listDevices) {
    for (const CaptureDeviceInfo& device : listCaptureDevices(console.sink())) {
      std::printf("%s%s\n", device.name.c_str(), device.monitor ? "  (monitor)" : "");
    }
    return;
  }
  const PlayJob job = makePlayJob(play.arguments);
  std::vector<RunFile> read;
  if (job.input) read.push_back({*job.input, {}, {}});
  if (job.layers.background == BackgroundKind::Image)
    read.push_back({job.layers.image, "the picture --background " + quoted(job.layers.image), {}});
  std::vector<RunFile> written;
  if (job.screenshotAt)
    written.push_back(
        {job.screenshot, "--screenshot-at " + quoted(job.screenshot), "give the screenshot another name"});
  if (job.logFrames)
    written.push_back({*job.logFrames, "--log-frames " + quoted(*job.logFrames), "give the log another name"});
  checkFilesApart(read, written);
  checkCoverOf(job.layers, job.input);
  for (const std::string& note : layerNotes(play.arguments.layers)) console.say(note);
  runPlay(job, console.sink(), [&console](const std::string& line) { console.say(line); });
}

}  // namespace trevo
