// The `trevo render` and `trevo snapshot` subcommands: their options, the
// job made of them, and the lines that main prints when one has run.
#pragma once

#include <CLI/CLI.hpp>

#include <memory>
#include <string>
#include <vector>

#include "host/render/render_job.h"
#include "host/trevo/console.h"
#include "host/trevo/layer_arguments.h"
#include "host/trevo/look_arguments.h"

namespace trevo {

// Option values as typed; parsed by our own rules so that every message
// names its option the same way.
struct RenderArguments {
  std::string input;                // snapshot's one INPUT
  std::vector<std::string> inputs;  // render's INPUTs: several play as one video
  bool each = false;                // --each: a video for each of the inputs
  std::string output;
  std::string module;
  std::string size = defaultSizeText();
  std::string audioStream;
  std::string title;
  std::string artist;
  std::string album;
  std::vector<std::string> metadata;
  std::string pixFmt = "yuv420p";
  std::string start;
  bool freshStart = false;  // --fresh-start
  std::string part;         // --part K/N
  std::string duration;
  std::string at;
  std::string crf;
  std::string preset;
  LookArguments look;
  LayerArguments layers;
  std::string format;
  std::string records;
  bool alpha = false;
  bool overwrite = false;
  bool quiet = false;
  bool timings = false;
};

struct RenderCommands {
  CLI::App* render = nullptr;
  CLI::App* snapshot = nullptr;
  RenderArguments renderArgs;
  RenderArguments snapshotArgs;
};

// Adds `render` and `snapshot` to app. The result must outlive parsing.
std::unique_ptr<RenderCommands> addRenderCommands(CLI::App& app);

// The job the typed options ask for. Throws UsageError naming the option.
RenderJob makeRenderJob(const RenderArguments& a, bool snapshot, bool backgroundGiven);

// Runs the job with its progress and warnings on console.
RenderReport runRenderCommand(const RenderJob& job, Console& console);

// --each: a job for each input, named as a render of that input alone would
// be. Throws UsageError naming the option.
std::vector<RenderJob> makeEachJobs(const RenderArguments& a, bool backgroundGiven);
// Runs them one after the other with one progress line over the set; an
// input that fails is reported and skipped. Returns the exit status: 1 if
// any failed.
int runEachCommand(const std::vector<RenderJob>& jobs, Console& console);

// "wrote NAME (N frames) in T s".
std::string summaryLine(const RenderJob& job, const RenderReport& report);
// The --timings table, a line each; the first is "timings for ...".
std::vector<std::string> timingsLines(const RenderReport& report, FrameRate rate);

}  // namespace trevo
