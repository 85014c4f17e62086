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
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/crash_guard.h"
#include "host/common/emergency_exit.h"
#include "host/common/error.h"
#include "host/common/interrupt.h"
#include "host/common/option_values.h"
#include "host/trevo/console.h"
#include "host/trevo/join_command.h"
#include "host/trevo/manual.h"
#include "host/trevo/play_command.h"
#include "host/trevo/render_command.h"

namespace {

constexpr const char* kUsage =
    "usage: trevo render [INPUT] [-o OUTPUT] [OPTIONS]   render INPUT (or the built-in demo) to a video\n"
    "       trevo snapshot INPUT --at TIME -o PNG         render one frame to a PNG\n"
    "       trevo play [FILE] [OPTIONS]                   play FILE (or the demo) in a window; --capture: what the "
    "system plays\n"
    "       trevo join PART... -o OUTPUT [OPTIONS]       join the parts of a render (render --part K/N)\n"
    "Run 'trevo render --help', 'trevo snapshot --help', 'trevo play --help' or 'trevo join --help' for the options.\n";

constexpr std::string_view kSubcommands[] = {"render", "snapshot", "play", "join"};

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
  if (first != "-h" && first != "--help" && first != "--version" && first != "--manual") {
    if (first.size() > 1 && first[0] == '-') {
      std::fprintf(stderr, "trevo: %s (see trevo --help)\n", unexpectedArgument(first).c_str());
      return 2;
    }
    if (std::find(std::begin(kSubcommands), std::end(kSubcommands), first) == std::end(kSubcommands)) {
      std::fprintf(stderr, "trevo: unknown subcommand \"%s\" (use render, snapshot, play or join; see trevo --help)\n",
                   first.c_str());
      return 2;
    }
  }
  const std::string help = "see trevo " + (first[0] == '-' ? std::string() : first + " ") + "--help";

  CLI::App app{"trevo: turns music into a video drawn by the trevo.svp visualisation module", "trevo"};
  app.set_version_flag("--version", std::string("trevo ") + TREVO_VERSION);
  app.require_subcommand(1);

  const auto renders = trevo::addRenderCommands(app);
  CLI::App* render = renders->render;
  CLI::App* snapshot = renders->snapshot;
  const auto play = trevo::addPlayCommand(app);
  play->command->allow_extras();
  const auto join = trevo::addJoinCommand(app);
  // Set after the subcommands, which would otherwise inherit it.
  app.footer(
      "Run 'trevo render --help', 'trevo snapshot --help', 'trevo play --help' or 'trevo join --help' for their "
      "options.");
  // Not for users: the build writes trevo(1) with it.
  if (first == "--manual") {
    std::fputs(trevo::manualPage(app, TREVO_VERSION, TREVO_RELEASE_DATE).c_str(), stdout);
    return 0;
  }

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    return app.exit(e);  // --help, --version
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "trevo: %s (%s)\n", e.what(), help.c_str());
    return 2;
  }
  const bool isSnapshot = snapshot->parsed();
  CLI::App* command = play->command->parsed()   ? play->command
                      : join->command->parsed() ? join->command
                      : isSnapshot              ? snapshot
                                                : render;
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

  // Every line from here on goes through it, so none lands on the progress bar.
  trevo::Console console;

  try {
    if (play->command->parsed()) {
      trevo::installInterruptHandler();
      trevo::runPlayCommand(*play, console);
      return 0;
    }
    if (join->command->parsed()) {
      trevo::setEmergencyProgramName("trevo");
      trevo::installExitOnInterrupt();
      trevo::runJoinCommand(*join, console);
      return 0;
    }
    const bool backgroundGiven = command->count("--background") > 0;
    if (!isSnapshot && renders->renderArgs.each) {
      const auto jobs = trevo::makeEachJobs(renders->renderArgs, backgroundGiven);
      trevo::setEmergencyProgramName("trevo");
      trevo::installExitOnInterrupt();
      trevo::installCrashGuard();
      return trevo::runEachCommand(jobs, console);
    }
    const trevo::RenderJob job =
        trevo::makeRenderJob(isSnapshot ? renders->snapshotArgs : renders->renderArgs, isSnapshot, backgroundGiven);
    trevo::setEmergencyProgramName("trevo");
    trevo::installExitOnInterrupt();
    trevo::installCrashGuard();
    const trevo::RenderReport report = trevo::runRenderCommand(job, console);
    if (job.timings) {
      const auto lines = trevo::timingsLines(report, job.look.rate);
      std::fprintf(stderr, "trevo: %s\n", lines.front().c_str());
      for (std::size_t i = 1; i < lines.size(); ++i) std::fprintf(stderr, "%s\n", lines[i].c_str());
    }
    if (!job.quiet) console.say(trevo::summaryLine(job, report));
    return 0;
  } catch (const trevo::UsageError& e) {
    console.say(std::string(e.what()) + " (" + help + ")");
    return 2;
  } catch (const trevo::Interrupted& e) {
    console.say(e.what());
    return 128 + e.signal();
  } catch (const std::bad_alloc&) {
    console.say("out of memory");
    return 1;
  } catch (const std::exception& e) {
    console.say(e.what());
    return 1;
  }
}
