// Writes the add-on's strings.po (the settings' labels and help, English)
// from the help texts every host shares, so that Kodi's settings say what
// trevo's options say. Run by the build.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <string>

#include "host/visual/look_options.h"

namespace {

// One line, with quotes and backslashes escaped as gettext wants them.
std::string poText(std::string text)
{
  std::replace(text.begin(), text.end(), '\n', ' ');
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::cerr << "usage: trevo_kodi_strings OUTPUT\n";
    return 2;
  }
  std::ofstream po(argv[1]);
  po << "# Kodi add-on visualization.trevo: its settings' texts.\n"
        "msgid \"\"\nmsgstr \"\"\n"
        "\"Language: en_GB\\n\"\n"
        "\"MIME-Version: 1.0\\n\"\n"
        "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
        "\"Content-Transfer-Encoding: 8bit\\n\"\n\n";
  const struct {
    int id;
    std::string text;
  } strings[] = {
      {30000, "General"},
      {30001, "Frame rate"},
      {30002, std::string("The module's ") + trevo::LookHelp::kFps},
      {30003, "Trails"},
      {30004, std::string("0 (the default): clear every frame to black; otherwise ") + trevo::LookHelp::kTrails},
      {30005, "Gain"},
      {30006, std::string(trevo::LookHelp::kLiveGain)},
      {30007, "Module"},
      {30008, "The trevo.svp to load (default: $TREVO_MODULE, then the one installed with trevo)"},
  };
  for (const auto& s : strings)
    po << "msgctxt \"#" << s.id << "\"\nmsgid \"" << poText(s.text) << "\"\nmsgstr \"\"\n\n";
  return po ? 0 : 1;
}
