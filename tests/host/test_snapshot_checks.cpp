// trevo snapshot's --at against the input's length: refused when the
// input states a shorter length, and still refused, with nothing written,
// when the stated length was longer than the audio.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/trevo_harness.h"

namespace trevo::test {
namespace {

TEST(SnapshotAt, CheckedAgainstTheLength)
{
  ScratchFolder folder;
  const auto song = folder / "song.wav";
  makeAudio(song, "sine=frequency=440:duration=4");
  // The header still states 4 s; half of the samples are gone.
  const auto cut = folder / "cut.wav";
  std::filesystem::copy_file(song, cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(song) / 2);

  struct Case {
    const char* name;
    std::filesystem::path input;
    const char* at;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"past the stated length", song, "9", 1, "song.wav\" (4.00 s)"},
      {"at the very end", song, "4", 1, "--at 4 is past the end"},
      {"past the audio of a header that states more", cut, "3", 1, "--at 3 is past the end"},
      {"inside", song, "3.5", 0, "wrote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shot = folder / "shot.png";
    std::filesystem::remove(shot);
    const RunResult r =
        runTrevo({"snapshot", c.input.string(), "--at", c.at, "-o", shot.string(), "--size", "160x120"}, folder.path());
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::exists(shot), c.status == 0);
  }
}

}  // namespace
}  // namespace trevo::test
