// The plugin as VLC's preferences read it: its descriptor, walked through
// the plugin's entry point with a reader of our own, as VLC's plugin bank
// does. The names, the ranges of the spin boxes, and the help texts that
// are the shared options' with their defaults.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <vlc_common.h>
// After vlc_common.h, which it needs.
#include <vlc_plugin.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/visual/look_options.h"

namespace {

// The entry point carries VLC's ABI version in its name.
#define TREVO_TEXT(x) #x
#define TREVO_SYMBOL(x) TREVO_TEXT(x)

// The shared texts are wrapped for a terminal; a preference has them on
// one line. (Not the visual library's helper: it would bring the loader
// into this program, whose leak rules the player's file states.)
std::string oneLine(std::string text)
{
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

struct Option {
  std::string text, longText;
  std::optional<std::int64_t> integer, min, max;
};

struct Descriptor {
  std::string shortName, description, help;
  std::map<std::string, Option> options;
};

// The module and each option are told apart by the address handed out.
struct Reader {
  Descriptor descriptor;
  char module = 0;
  std::map<void*, Option> pending;  // options by address, until named
  std::map<void*, std::string> names;
  std::vector<std::unique_ptr<char>> configs;
};

std::string text(va_list args)
{
  const char* s = va_arg(args, const char*);
  return s != nullptr ? s : "";
}

int readProperty(void* opaque, void* target, int property, ...)
{
  auto& r = *static_cast<Reader*>(opaque);
  va_list args;
  va_start(args, property);
  switch (property) {
    case VLC_MODULE_CREATE:
      *va_arg(args, void**) = &r.module;
      break;
    case VLC_CONFIG_CREATE: {
      (void)va_arg(args, int);
      r.configs.push_back(std::make_unique<char>());
      *va_arg(args, void**) = r.configs.back().get();
      break;
    }
    case VLC_MODULE_SHORTNAME:
      r.descriptor.shortName = text(args);
      break;
    case VLC_MODULE_DESCRIPTION:
      r.descriptor.description = text(args);
      break;
    case VLC_MODULE_HELP:
      r.descriptor.help = text(args);
      break;
    case VLC_CONFIG_DESC:
      r.pending[target].text = text(args);
      r.pending[target].longText = text(args);
      break;
    case VLC_CONFIG_NAME:
      r.names[target] = text(args);
      break;
    case VLC_CONFIG_RANGE:
      if (r.names.count(target) != 0 && r.pending[target].integer) {
        r.pending[target].min = va_arg(args, std::int64_t);
        r.pending[target].max = va_arg(args, std::int64_t);
      }
      break;
    case VLC_CONFIG_VALUE:
      // Integers are the only values read here; the others' types differ.
      if (r.names.count(target) != 0 && r.names[target].find("width") != std::string::npos) {
        r.pending[target].integer = va_arg(args, std::int64_t);
      } else if (r.names.count(target) != 0 && r.names[target].find("height") != std::string::npos) {
        r.pending[target].integer = va_arg(args, std::int64_t);
      }
      break;
    default:
      break;
  }
  va_end(args);
  return 0;
}

Descriptor readDescriptor()
{
  void* plugin = dlopen(TREVO_VLC_PLUGIN, RTLD_NOW | RTLD_NODELETE);
  EXPECT_NE(plugin, nullptr) << dlerror();
  Reader reader;
  if (plugin == nullptr) return {};
  auto* entry = reinterpret_cast<int (*)(vlc_set_cb, void*)>(dlsym(plugin, "vlc_entry__" TREVO_SYMBOL(MODULE_SYMBOL)));
  EXPECT_NE(entry, nullptr);
  if (entry == nullptr) return {};
  EXPECT_EQ(entry(readProperty, &reader), 0);
  for (auto& [address, option] : reader.pending) {
    if (reader.names.count(address) != 0) reader.descriptor.options[reader.names[address]] = option;
  }
  return reader.descriptor;
}

TEST(VlcPreferences, AShortNameAShortDescriptionAndTheHelpApart)
{
  const Descriptor d = readDescriptor();
  EXPECT_EQ(d.shortName, "trevo");
  // The description names the module in lists (Preferences, Audio,
  // Visualization): a few words, as VLC's own.
  EXPECT_EQ(d.description, "trevo visualization");
  EXPECT_FALSE(d.help.empty());
}

TEST(VlcPreferences, TheSizeSpinBoxesHaveTheirRangesAndEveryHelpItsDefault)
{
  const Descriptor d = readDescriptor();
  struct Size {
    const char* name;
    int defaultValue;
  };
  for (const Size s : {Size{"trevo-width", trevo::kDefaultWidth}, Size{"trevo-height", trevo::kDefaultHeight}}) {
    ASSERT_EQ(d.options.count(s.name), 1u) << s.name;
    const Option& o = d.options.at(s.name);
    EXPECT_EQ(o.integer, s.defaultValue) << s.name;
    EXPECT_EQ(o.min, 16) << s.name;
    EXPECT_EQ(o.max, 8192) << s.name;
    EXPECT_NE(o.longText.find("(default: " + std::to_string(s.defaultValue) + ")"), std::string::npos) << o.longText;
  }
  // The shared texts, on one line; the gain's as a player has it (auto and
  // track follow), the trails' a setting whose 0 is none.
  struct Help {
    const char* name;
    std::string expected;
  };
  for (const Help& h : {Help{"trevo-fps", oneLine(trevo::kFpsOption.help) + " (default: 30)"},
                        Help{"trevo-gain", oneLine(trevo::kLiveGainOption.help)},
                        Help{"trevo-trails", oneLine(trevo::kTrailsOption.help)}}) {
    ASSERT_EQ(d.options.count(h.name), 1u) << h.name;
    EXPECT_EQ(d.options.at(h.name).longText, h.expected) << h.name;
  }
  const std::string& gain = d.options.at("trevo-gain").longText;
  EXPECT_NE(gain.find("auto (the default), track and follow: follow the level"), std::string::npos) << gain;
  EXPECT_EQ(gain.find("whole file"), std::string::npos) << gain;
  const std::string& trails = d.options.at("trevo-trails").longText;
  EXPECT_NE(trails.find("0 (the default)"), std::string::npos) << trails;
  EXPECT_NE(trails.find("0 < F < 1: keep the previous frame"), std::string::npos) << trails;
}

}  // namespace
