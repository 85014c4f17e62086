// trevo(1)'s roff: text that man shows as written, and a page that holds
// what --help lists of each command and nothing it hides.
#include <gtest/gtest.h>

#include <string>

#include "host/trevo/manual.h"

namespace trevo {
namespace {

TEST(Manual, TextIsSetSoThatManShowsItAsWritten)
{
  struct Case {
    const char* text;
    const char* roff;
  };
  const Case cases[] = {
      {"--size WxH", "\\-\\-size WxH"},
      // A backslash is text, not an escape.
      {"\\n starts a line", "\\en starts a line"},
      // A line that starts with a dot or a quote would be a request.
      {".webm (VP9)", "\\&.webm (VP9)"},
      {"'quoted'", "\\&'quoted'"},
      {"a.b 'c'", "a.b 'c'"},
      // Lines broken for the terminal flow into one, however indented.
      {"one line,\n    and the next\n", "one line, and the next"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(roffText(c.text), c.roff) << c.text;
}

TEST(Manual, EachCommandWithItsShownOptionsDefaultsAndFooter)
{
  CLI::App app{"tool: does things", "tool"};
  CLI::App* run = app.add_subcommand("run", "run FILE");
  std::string file, speed = "2", secret;
  bool loud = false;
  run->add_option("FILE", file, "the input")->type_name("");
  run->add_option("--speed", speed, "how fast,\nin steps")->type_name("N")->capture_default_str();
  run->add_flag("-l,--loud", loud, "be loud");
  run->add_option("--secret", secret, "not for users")->group("");
  run->footer("Keys:\n  q   quit\n.hidden line");
  app.add_subcommand("stop", "stop it");

  const std::string page = manualPage(app, "1.2.3", "2027-01-01");
  EXPECT_EQ(page.find(".TH TOOL 1 \"2027-01-01\" \"tool 1.2.3\""), page.find(".TH")) << page;
  EXPECT_NE(page.find(".SH NAME\ntool \\- does things\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".SS tool run [OPTIONS] [FILE]\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".SS tool stop"), std::string::npos) << page;
  EXPECT_NE(page.find(".TP\n\\fBFILE\\fR\nthe input\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".TP\n\\fB\\-\\-speed\\fR N=2\nhow fast, in steps\n"), std::string::npos) << page;
  EXPECT_NE(page.find(".TP\n\\fB\\-l,\\-\\-loud\\fR\nbe loud\n"), std::string::npos) << page;
  EXPECT_EQ(page.find("secret"), std::string::npos) << "a hidden option in the page:\n" << page;
  EXPECT_NE(page.find(".nf\nKeys:\n  q   quit\n\\&.hidden line\n.fi\n"), std::string::npos) << page;
}

}  // namespace
}  // namespace trevo
