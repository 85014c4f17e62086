// The look options as the command line declares them: each one's name,
// default and help from the table that the plug-ins fill theirs from, and
// defaults that parse to the look every host starts from.
#include <gtest/gtest.h>

#include <CLI/CLI.hpp>

#include <string>

#include "host/common/error.h"
#include "host/common/option_values.h"
#include "host/trevo/look_arguments.h"

namespace trevo {
namespace {

TEST(LookArguments, EachOptionCarriesItsEntrysNameDefaultAndHelp)
{
  struct Case {
    LookArgument which;
    const LookOption& entry;
  };
  const Case cases[] = {
      {LookArgument::Fps, kFpsOption},
      {LookArgument::PixelSize, kPixelSizeOption},
      {LookArgument::Gain, kGainOption},
      // The command line's trails: leaving the option out is none.
      {LookArgument::Trails, kTrailsFactorOption},
  };
  CLI::App command;
  LookArguments a;
  addLookOptions(command, a);
  for (const Case& c : cases) {
    const std::string name = std::string("--") + c.entry.name;
    SCOPED_TRACE(name);
    const CLI::Option* option = command.get_option_no_throw(name);
    ASSERT_NE(option, nullptr);
    EXPECT_EQ(option->get_description(), c.entry.help);
    EXPECT_EQ(option->get_default_str(), c.entry.defaultText);
  }
  EXPECT_EQ(command.get_options().size(), 1 + std::size(cases));  // and --help

  // A command that says more about one of them says it after the entry's help.
  CLI::App play;
  LookArguments b;
  addLookOption(play, b, LookArgument::Fps, ",\nwhatever the display's rate");
  EXPECT_EQ(play.get_option("--fps")->get_description(),
            std::string(kFpsOption.help) + ",\nwhatever the display's rate");
}

TEST(LookArguments, TheDefaultsAreTheLookEveryHostStartsFrom)
{
  EXPECT_EQ(parseLook(LookArguments{}).rate, LookOptions{}.rate);
  EXPECT_EQ(parseLook(LookArguments{}).pixelSize, LookOptions{}.pixelSize);
  EXPECT_EQ(parseLook(LookArguments{}).gain, LookOptions{}.gain);
  EXPECT_FALSE(parseLook(LookArguments{}).trails);
  const Size size = parseSize(defaultSizeText());
  EXPECT_EQ(size.width, kDefaultWidth);
  EXPECT_EQ(size.height, kDefaultHeight);
}

TEST(LookArguments, TypedValuesParseAndMistakesNameTheirOption)
{
  CLI::App command;
  LookArguments a;
  addLookOptions(command, a);
  command.parse(std::vector<std::string>{"0.5", "--trails", "follow", "--gain", "3", "--pixel-size", "pal", "--fps"});
  const LookOptions look = parseLook(a);
  EXPECT_EQ(look.rate, (FrameRate{25, 1}));
  EXPECT_EQ(look.pixelSize, 3);
  EXPECT_EQ(look.gain, GainMode{GainMode::Kind::Follow});
  EXPECT_EQ(look.trails, 0.5f);

  struct Case {
    const char* option;
    void (*change)(LookArguments&);
  };
  const Case cases[] = {
      {"--pixel-size", [](LookArguments& l) { l.pixelSize = "two"; }},
      {"--pixel-size", [](LookArguments& l) { l.pixelSize = "0"; }},
      {"--trails", [](LookArguments& l) { l.trails = "x"; }},
      {"--trails", [](LookArguments& l) { l.trails = "1"; }},
      {"--gain", [](LookArguments& l) { l.gain = "-1"; }},
      {"--fps", [](LookArguments& l) { l.fps = "0"; }},
  };
  for (const Case& c : cases) {
    LookArguments wrong;
    c.change(wrong);
    try {
      parseLook(wrong);
      ADD_FAILURE() << c.option << ": no error";
    } catch (const UsageError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(c.option, 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace trevo
