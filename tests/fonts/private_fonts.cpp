// Points fontconfig at the tests' own configuration before anything draws
// text, in this process and in every program it starts (the environment is
// inherited), so the fonts a test sees do not depend on the machine.
#include <cstdlib>

namespace {

const bool kPrivateFonts = [] {
  setenv("FONTCONFIG_FILE", TREVO_TEST_FONTS_CONF, 1);
  return true;
}();

}  // namespace
