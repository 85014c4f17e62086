// The module loader against fake modules (one per kind of fault), files that
// are not libraries at all, and the real trevo.svp when the build has it.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "host/loader/module_loader.h"

namespace fs = std::filesystem;

namespace {

fs::path scratch(const std::string& name)
{
  // No error if the folder is already there. The folder outlives a test, so callers clear their
  // own entry before using it.
  fs::create_directories(TEST_SCRATCH_DIR);
  return fs::path(TEST_SCRATCH_DIR) / name;
}

// Constructing the module is the whole check. An accepted file gives "(loaded)", which lacks the
// "file: " prefix, so the caller's expectations fail and print it.
std::string loadError(const fs::path& file)
{
  try {
    trevo::LoadedModule module(file);
  } catch (const trevo::ModuleError& e) {
    return e.what();
  }
  return "(loaded)";
}

// A fault: either a fake module built beside the tests, or a file made here
// with the given bytes (none: the file is missing).
struct BadModule {
  const char* label;
  // A relative name is created in the scratch folder; an absolute path is a fake used where it
  // stands.
  const char* file;
  const char* says;
  // No value and an empty string differ: nullopt writes no file, "" leaves a file of zero bytes.
  std::optional<std::string> bytes = std::nullopt;
  bool folder = false;
};

// A fixed seed gives the same 4096 bytes on each run, so a failure can be repeated. The state
// wraps modulo 2^32, which is well defined for unsigned arithmetic.
std::string randomBytes()
{
  std::string bytes(4096, '\0');
  std::uint32_t state = 12345;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    // Takes the top byte because the low bits of such a generator repeat after short periods.
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadModule.
void PrintTo(const BadModule& b, std::ostream* os)
{
  *os << b.label;
}

class LoaderRejects : public testing::TestWithParam<BadModule> {};

// One line, the file first, then what is wrong with it.
TEST_P(LoaderRejects, NamesTheFileAndTheFault)
{
  const BadModule& bad = GetParam();
  fs::path file = bad.file;
  if (file.is_relative()) {
    file = scratch(bad.file);
    // Clears what an earlier run left, file or folder. Without it "missing" could find a file, and
    // "folder" could meet one in its way.
    fs::remove_all(file);
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the loader opens it.
    if (bad.bytes) std::ofstream(file, std::ios::binary) << *bad.bytes;
    if (bad.folder) fs::create_directories(file);
  }
  const std::string message = loadError(file);
  EXPECT_TRUE(message.starts_with(file.string() + ": ")) << message;
  EXPECT_NE(message.find(bad.says), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// The labels become test names, so they must be unique and hold just letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Faults, LoaderRejects,
    testing::Values(BadModule{"missing", "nothing-here.svp", "no such module file"},
                    BadModule{"folder", "folder.svp", "is a folder", std::nullopt, true},
                    BadModule{"text", "notes.svp", "not a loadable library", "this is not a library\n"},
                    BadModule{"random", "noise.svp", "not a loadable library", randomBytes()},
                    BadModule{"empty", "empty.svp", "not a loadable library", ""},
                    BadModule{"noQuery", FAKE_MODULE_NO_QUERY, "exports no QueryModule"},
                    BadModule{"nullDescriptor", FAKE_MODULE_NULL_DESCRIPTOR, "returned no descriptor"},
                    BadModule{"badVersion", FAKE_MODULE_BAD_VERSION, "unknown module interface version 3"},
                    BadModule{"nullName", FAKE_MODULE_NULL_NAME, "no display name"},
                    BadModule{"nullRender", FAKE_MODULE_NULL_RENDER, "render entry is null"},
                    BadModule{"nullExtra", FAKE_MODULE_NULL_EXTRA, "extraEntry2 entry is null"}),
    [](const auto& param) { return std::string(param.param.label); });

TEST(LoadedModule, CallsGoThroughTheDescriptor)
{
  trevo::LoadedModule module(FAKE_MODULE_GOOD);
  EXPECT_EQ(module.displayName(), "fake module");
  EXPECT_EQ(module.descriptor().requiredData, 7u);

  AudioFrame audio{};
  audio.samples[0][0] = -5;
  // The fake writes the first two words only, whatever size it is told.
  std::array<std::uint32_t, 4> pixels{};
  // Two calls bring the fake's counter to 2, which render then shows in pixel 0. The counter lives
  // in the library, so an init from elsewhere on the same loaded copy would add to it.
  module.init();
  module.init();
  ASSERT_TRUE(module.render(pixels.data(), 2, 2, 3, audio));
  // 2 inits * 1000 + sample -5 = 1995; the negative sample shows that its sign survives the call.
  EXPECT_EQ(pixels[0], 2000u - 5u);
  // Height 2 * 10000 + pitch 3 = 20003. Width and pitch differ, so passing one for the other would
  // show.
  EXPECT_EQ(pixels[1], 20003u);
  // The fake refuses a zero width; the loader passes the refusal on.
  EXPECT_FALSE(module.render(pixels.data(), 0, 2, 3, audio));
}

TEST(LoadedModule, MovesKeepTheLibraryLoaded)
{
  trevo::LoadedModule first(FAKE_MODULE_GOOD);
  trevo::LoadedModule second(std::move(first));
  // Loaded before the assignment, so that the move meets a target that already holds a module.
  trevo::LoadedModule third(FAKE_MODULE_GOOD);
  third = std::move(second);
  AudioFrame audio{};
  // Two words even for a 1 x 1 picture, since the fake writes pixels[1] as well.
  std::array<std::uint32_t, 2> pixels{};
  EXPECT_TRUE(third.render(pixels.data(), 1, 1, 1, audio));
  EXPECT_EQ(third.path(), fs::path(FAKE_MODULE_GOOD));
}

// A bare file name means the file in the current folder, not a search of the
// system's library path.
TEST(LoadedModule, BareNameIsTheFileInTheCurrentFolder)
{
  const fs::path good(FAKE_MODULE_GOOD);
  // The current folder belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const fs::path before = fs::current_path();
  fs::current_path(good.parent_path());
  EXPECT_NO_THROW(trevo::LoadedModule(good.filename()));
  // The system's loader would find libc by this bare name through its search path; the error shows
  // that no such search took place.
  EXPECT_NE(loadError("libc.so.6").find("no such module file"), std::string::npos);
  fs::current_path(before);
}

TEST(DefaultModulePath, IsTrevoSvpBesideTheProgram)
{
  EXPECT_EQ(trevo::defaultModulePath(), fs::path(TEST_BINARY_DIR) / "trevo.svp");
}

// Where a host finds the module: what it was told, then $TREVO_MODULE, then
// beside the program, then the installed tree's lib/trevo/.
TEST(FindModule, TakesTheFirstPlaceInOrderAndNamesEveryPlaceItLooked)
{
  const fs::path root = scratch("find_module");
  fs::remove_all(root);
  const fs::path bin = root / "bin";
  const fs::path lib = root / "lib" / "trevo";
  fs::create_directories(bin);
  fs::create_directories(lib);
  // Removing first makes the state independent of the previous row; removing an absent file is no
  // error. The content "x" is no library, which is enough because the lookup does not load what it
  // finds.
  const auto place = [](const fs::path& file, bool present) {
    fs::remove(file);
    if (present) std::ofstream(file) << "x";
  };
  const fs::path beside = bin / "trevo.svp";
  const fs::path installed = lib / "trevo.svp";
  const fs::path named = root / "named.svp";
  place(named, true);

  struct Case {
    const char* label;
    std::optional<fs::path> given;
    std::optional<fs::path> environment;
    bool besidePresent;
    bool installedPresent;
    std::optional<fs::path> expected;  // none: the lookup fails
  };
  // The rows run from the first place to the last, with the later places filled too, so that order
  // decides. The given path does not exist and is still returned as it is: findModule leaves that
  // error to the load.
  const Case cases[] = {
      {"given wins", root / "missing.svp", named, true, true, root / "missing.svp"},
      {"variable next", std::nullopt, named, true, true, named},
      {"empty variable is unset", std::nullopt, fs::path(), true, true, beside},
      {"beside the program", std::nullopt, std::nullopt, true, true, beside},
      {"installed tree", std::nullopt, std::nullopt, false, true, installed},
      {"nowhere", std::nullopt, std::nullopt, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    place(beside, c.besidePresent);
    place(installed, c.installedPresent);
    if (c.expected) {
      EXPECT_EQ(trevo::findModule(c.given, c.environment, bin, "--module PATH"), *c.expected) << c.label;
      continue;
    }
    try {
      trevo::findModule(c.given, c.environment, bin, "--module PATH");
      // Reached only if nothing was thrown; it records the failure and lets the remaining rows
      // run.
      ADD_FAILURE() << c.label << ": found a module";
    } catch (const trevo::ModuleError& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(beside.string()), std::string::npos) << message;
      EXPECT_NE(message.find(installed.string()), std::string::npos) << message;
      EXPECT_NE(message.find("--module PATH"), std::string::npos) << message;
      EXPECT_NE(message.find("TREVO_MODULE"), std::string::npos) << message;
    }
  }
  // A variable that names a missing file is an error, not a reason to look
  // elsewhere: the user meant that file.
  place(beside, true);
  // The file beside the program is present again, so a lookup that fell through would succeed and
  // reach ADD_FAILURE.
  try {
    trevo::findModule(std::nullopt, root / "gone.svp", bin, "--module PATH");
    ADD_FAILURE() << "a missing $TREVO_MODULE was passed over";
  } catch (const trevo::ModuleError& e) {
    EXPECT_NE(std::string(e.what()).find("TREVO_MODULE=" + (root / "gone.svp").string()), std::string::npos)
        << e.what();
  }
  fs::remove_all(root);
}

#ifdef TREVO_REAL_MODULE
TEST(RealModule, LoadsAndDraws)
{
  trevo::LoadedModule module(TREVO_REAL_MODULE);
  EXPECT_EQ(module.displayName(), "trevo v1.0 :: gendrax'99");
  module.init();
  AudioFrame audio{};
  // Pitch equals width, so 64 * 48 words hold the frame without padding. They start at zero, so a
  // nonzero word was drawn by the module, here from silent audio.
  std::array<std::uint32_t, 64 * 48> pixels{};
  ASSERT_TRUE(module.render(pixels.data(), 64, 48, 64, audio));
  bool lit = false;
  for (std::uint32_t p : pixels) lit = lit || p != 0;
  EXPECT_TRUE(lit) << "the first frame of the real module drew nothing";
}
#endif

}  // namespace
