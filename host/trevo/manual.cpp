// trevo(1) in roff, from the command line's own definitions.
#include "host/trevo/manual.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace trevo {
namespace {

// Set verbatim (.nf): escaped, and kept line by line.
std::string roffLines(std::string_view text)
{
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = text.substr(start, end - start);
    if (end == text.size() && line.empty()) break;
    std::string set = roffText(line);
    // Blank lines in .nf stay blank; roffText would give nothing.
    out += set.empty() ? std::string(".sp") : set;
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string bold(std::string_view text)
{
  return "\\fB" + roffText(text) + "\\fR";
}

// The positionals, or the other options, that the command's --help lists,
// in its order; an option without a group is hidden from it.
std::vector<const CLI::Option*> shownOptions(const CLI::App& command, bool positional)
{
  return command.get_options([positional](const CLI::Option* option) {
    return !option->get_group().empty() && option->get_positional() == positional;
  });
}

// ".TP" entries: the name in bold and the value as --help writes them
// ("--size WxH=1280x720"), then the description.
std::string optionEntries(const CLI::Formatter& help, const std::vector<const CLI::Option*>& options, bool positional)
{
  std::string out;
  for (const CLI::Option* option : options) {
    out += ".TP\n" + bold(help.make_option_name(option, positional)) + roffText(help.make_option_opts(option)) + "\n";
    out += roffText(help.make_option_desc(option)) + "\n";
  }
  return out;
}

// What follows the command's name on --help's usage line: "[OPTIONS] [INPUT...]".
std::string usageOf(const CLI::Formatter& help, const CLI::App& command)
{
  std::string usage = help.make_usage(&command, "");
  const std::string label = "Usage: ";
  if (usage.rfind(label, 0) == 0) usage.erase(0, label.size());
  while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  return usage;
}

std::vector<const CLI::App*> commandsOf(const CLI::App& app)
{
  return app.get_subcommands([](const CLI::App* command) { return !command->get_name().empty(); });
}

}  // namespace

std::string roffText(std::string_view text)
{
  std::string out;
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      // A line broken for the terminal: one space, however it was indented.
      while (!out.empty() && out.back() == ' ') out.pop_back();
      if (!out.empty()) out += ' ';
      while (i + 1 < text.size() && text[i + 1] == ' ') ++i;
      continue;
    }
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = false;
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string manualPage(const CLI::App& app, std::string_view version, std::string_view date)
{
  const CLI::Formatter help;
  const std::string name = app.get_name();
  std::string page = ".\\\" The manual page of " + name + ", written by " + name + " --manual.\n";
  std::string title = name;
  for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  page += ".TH " + title + " 1 \"" + std::string(date) + "\" \"" + name + " " + std::string(version) +
          "\" \"User Commands\"\n";
  // Ragged right and no hyphens: option names and values stay whole.
  page += ".ad l\n.nh\n";

  // The description is "trevo: what it does".
  std::string summary = app.get_description();
  if (const auto colon = summary.find(": "); colon != std::string::npos) summary.erase(0, colon + 2);
  page += ".SH NAME\n" + name + " \\- " + roffText(summary) + "\n";

  page += ".SH SYNOPSIS\n";
  for (const CLI::App* command : commandsOf(app)) {
    page += ".br\n" + bold(name + " " + command->get_name()) + " " + roffText(usageOf(help, *command)) + "\n";
  }
  page += ".br\n" + bold(name) + " " + roffText("--help | --version") + "\n";

  page += ".SH DESCRIPTION\n";
  page += bold(name) + " draws the " + bold("trevo.svp") +
          " audio visualisation module: a star field and a spiral ribbon that swell with the music, seen through a "
          "drifting camera. It turns an audio file into a music video, draws one frame of it, or shows it live in a "
          "window with a file or whatever the system plays.\n";
  page += ".PP\nThe same module draws in GStreamer (the " + bold("trevovis") + " element), in VLC (" +
          bold("vlc --audio-visual=trevo") + ") and in OBS Studio (a " + bold("trevo") +
          " source), from their own packages.\n";

  page += ".SH COMMANDS\n";
  for (const CLI::App* command : commandsOf(app)) {
    page += ".SS " + name + " " + command->get_name() + " " + roffText(usageOf(help, *command)) + "\n";
    page += roffText(command->get_description()) + ".\n";
    page += optionEntries(help, shownOptions(*command, true), true);
    page += optionEntries(help, shownOptions(*command, false), false);
    if (!command->get_footer().empty()) page += ".PP\n.nf\n" + roffLines(command->get_footer()) + ".fi\n";
  }

  page += ".SH OPTIONS\n";
  page += optionEntries(help, shownOptions(app, false), false);

  page += ".SH ENVIRONMENT\n.TP\n" + bold("TREVO_MODULE") + "\nThe trevo.svp to load when no " + bold("--module") +
          " is given.\n";
  page += ".SH FILES\n.TP\n" + bold("/usr/lib/trevo/trevo.svp") +
          "\nThe module, found from the program's folder as ../lib/trevo/trevo.svp.\n";
  page +=
      ".SH EXIT STATUS\n"
      ".TP\n0\nDone.\n"
      ".TP\n1\nThe work failed: the reason is the last line on standard error.\n"
      ".TP\n2\nThe command line was wrong.\n"
      ".TP\n128 + N\nStopped by signal N (130 for Ctrl\\-C).\n";
  page += ".SH SEE ALSO\n" + bold("ffmpeg") + "(1), " + bold("gst-launch-1.0") + "(1), " + bold("vlc") + "(1)\n";
  return page;
}

}  // namespace trevo
