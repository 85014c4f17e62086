// Points fontconfig at the tests' own configuration before anything draws
// text, in this process and in every program it starts (the environment is
// inherited), so the fonts a test sees do not depend on the machine; and
// keeps the user's cache out of the tests.
#include <cstdlib>

namespace {

const bool kPrivateFonts = [] {
  setenv("FONTCONFIG_FILE", TREVO_TEST_FONTS_CONF, 1);
  // Nor the loudness trevo keeps of files measured before: a folder that
  // cannot be made, even by root, so every run measures as the first did.
  // A test of the cache sets its own.
  setenv("XDG_CACHE_HOME", "/proc/trevo-tests-keep-nothing", 1);
  return true;
}();

}  // namespace
