// A render's records: written in order under a temporary name, in place
// only once committed, gone when the render fails; a write that fails is the
// render's error, from the library and from the program alike.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/common/error.h"
#include "host/render/render_records.h"
#include "tests/host/trevo_harness.h"

namespace {

namespace fs = std::filesystem;

// Fills a record from n alone, so that a lost, repeated or swapped record shows up in a byte
// comparison. memset keeps only the low byte of its value: for n = 1 the samples are bytes of 0x01
// and the bands bytes of 0xFF, for n = 4 they are 0x04 and 0xFC.
AudioFrame recordNumber(int n)
{
  AudioFrame r{};
  r.header = n;
  std::memset(r.samples, n, sizeof r.samples);
  std::memset(r.bands, -n, sizeof r.bands);
  return r;
}

// A file that can't be opened gives an empty string, which the caller's size check then reports.
std::string bytesOf(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(RenderRecords, AreInPlaceInTheirOrderOnlyOnceCommitted)
{
  trevo::test::ScratchFolder folder;
  const fs::path target = folder / "run.records";
  {
    trevo::RenderRecords records(target, false, std::nullopt, {});
    for (int n = 1; n <= 4; ++n) records.write(recordNumber(n));
    EXPECT_FALSE(fs::exists(target));
    EXPECT_NE(records.writePath(), target);
    records.finish();
    // Finishing alone must not put the file in place; only the commit below may.
    EXPECT_FALSE(fs::exists(target));
    records.commit({});
  }
  // Listed after the records object is gone: the target is the only entry, so no temporary name is
  // left beside it.
  EXPECT_EQ(folder.list(), std::vector<std::string>{"run.records"});
  const std::string bytes = bytesOf(target);
  // Fatal on a mismatch, because the memcmp below would read past the end of a shorter file.
  ASSERT_EQ(bytes.size(), 4 * sizeof(AudioFrame));
  for (int n = 1; n <= 4; ++n) {
    const AudioFrame want = recordNumber(n);
    EXPECT_EQ(std::memcmp(bytes.data() + (n - 1) * static_cast<std::ptrdiff_t>(sizeof want), &want, sizeof want), 0)
        << "record " << n;
  }
}

TEST(RenderRecords, LeaveNothingBehindWithoutACommit)
{
  trevo::test::ScratchFolder folder;
  {
    trevo::RenderRecords records(folder / "run.records", false, std::nullopt, {});
    records.write(recordNumber(1));
    records.finish();
  }
  // The records were finished but not committed, so by the end of their scope the temporary file
  // must be gone too.
  EXPECT_TRUE(folder.list().empty());
}

TEST(RenderRecords, AFailedWriteIsAnErrorThatNamesTheFile)
{
  // On Linux, /dev/full opens normally but refuses each write with "no space left".
  trevo::RenderRecords records("/dev/full", false, std::nullopt, {});
  try {
    // Either call may throw: a record this small can sit in a buffer until the finish, so both are
    // inside the try.
    records.write(recordNumber(1));
    records.finish();
    FAIL() << "wrote to /dev/full";
  } catch (const trevo::Error& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write the records to \"/dev/full\" (is the disk full?)");
  }
}

// The program: one line and status 1, and no video left behind.
TEST(RenderRecords, AFailedWriteFailsTheRenderAndLeavesNoVideo)
{
  trevo::test::ScratchFolder folder;
  trevo::test::makeAudio(folder / "tone.wav", "sine=frequency=440:duration=0.5");
  const auto r = trevo::test::runTrevo({"render", (folder / "tone.wav").string(), "-o", (folder / "out.y4m").string(),
                                        "--size", "32x18", "--records", "/dev/full"},
                                       folder.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot write the records to \"/dev/full\" (is the disk full?)"), std::string::npos) << r.err;
  // Only the input remains: neither out.y4m nor a partial video under another name.
  EXPECT_EQ(folder.list(), std::vector<std::string>{"tone.wav"});
}

}  // namespace
