// The join subcommand's options and its one line of report.
#include "host/trevo/join_command.h"

#include "host/common/error.h"
#include "host/common/number_text.h"
#include "host/common/option_values.h"
#include "host/common/quoted.h"
#include "host/join/join.h"
#include "host/trevo/tag_arguments.h"

namespace trevo {

std::unique_ptr<JoinCommand> addJoinCommand(CLI::App& app)
{
  auto join = std::make_unique<JoinCommand>();
  JoinArguments& a = join->arguments;
  CLI::App* c = join->command =
      app.add_subcommand("join", "join the parts of one render (render --part K/N) into the whole");
  c->add_option("PART", a.parts,
                "the parts in order: videos, or for PNG frames each part's pattern\n"
                "(part1/frame%05d.png)")
      ->type_name("FILE")
      ->required();
  c->add_option("-o,--output", a.output, "the whole: .mp4, .mkv, .webm, .y4m or a PNG pattern")
      ->type_name("OUTPUT")
      ->required();
  c->add_option("--sound", a.sound,
                "an INPUT the parts were rendered from, for the tags and, for several\n"
                "(an album), the chapters; repeat it for each, in order. The sound\n"
                "track is part 1's, copied (or, where it has none, encoded from these)")
      ->type_name("INPUT")
      ->allow_extra_args(false);
  c->add_option("--format", a.format, "the container whatever OUTPUT's name: matroska, webm, mpegts, y4m, mp4")
      ->type_name("NAME");
  c->add_option("--audio-stream", a.audioStream, "the Nth audio stream of the inputs, from 0, as the render took")
      ->type_name("N");
  c->add_option("--title", a.title, "the video's title (default: the input's)")->type_name("TEXT");
  c->add_option("--artist", a.artist, "the video's artist (default: the input's)")->type_name("TEXT");
  c->add_option("--album", a.album, "the video's album (default: the input's)")->type_name("TEXT");
  c->add_option("--metadata", a.metadata, "a tag over the input's; an empty VALUE drops it; may be repeated")
      ->type_name("KEY=VALUE")
      ->allow_extra_args(false);
  c->add_flag("-y", a.overwrite, "overwrite an existing output");
  c->add_flag("--quiet", a.quiet, "print no report, and no notes on what the sound track's codec changed");
  c->allow_extras();
  return join;
}

void runJoinCommand(const JoinCommand& join, Console& console)
{
  const JoinArguments& a = join.arguments;
  JoinJob job;
  for (const std::string& part : a.parts) job.parts.emplace_back(part);
  job.output = a.output;
  job.format = a.format;
  for (const std::string& file : a.sound) job.sound.emplace_back(file);
  if (!a.audioStream.empty()) {
    job.audioStream = parseWholeNumber("--audio-stream", a.audioStream);
    if (*job.audioStream < 0) throw UsageError("--audio-stream counts from 0");
    if (job.sound.empty()) throw UsageError("--audio-stream picks a stream of the --sound inputs, and none is given");
  }
  job.metadata = tagsFromArguments(a.metadata, a.title, a.artist, a.album);
  job.overwrite = a.overwrite;
  MessageSink warn = a.quiet ? MessageSink([](const std::string&) {}) : console.sink();
  const JoinReport report = runJoin(job, warn);
  if (a.quiet) return;
  console.say("wrote " + (job.output == "-" ? std::string("to standard output") : quoted(job.output)) + " (" +
              std::to_string(report.frames) + " frame" + (report.frames == 1 ? "" : "s") + " from " +
              std::to_string(job.parts.size()) + " part" + (job.parts.size() == 1 ? "" : "s") + ") in " +
              secondsText(report.seconds));
}

}  // namespace trevo
