// The records file that trevo render and the plug-ins write: records in
// the order given, a file emptied when opened again, and a file that cannot
// be opened or written as one line that names it, never a quiet success.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/audio/records_file.h"
#include "host/common/error.h"
#include "host/common/quoted.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name)
{
  const fs::path dir =
      fs::path(TEST_SCRATCH_DIR) / "records" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::create_directories(dir);
  return dir / name;
}

// Records unlike each other in every part, so that any reordering or
// short write shows.
AudioFrame recordNumber(int n)
{
  AudioFrame r{};
  r.header = n;
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < 512; ++i) r.samples[c][i] = static_cast<std::int8_t>(n * 7 + i + c);
    for (int i = 0; i < 256; ++i) r.bands[c][i] = static_cast<std::int8_t>(n * 3 - i - c);
  }
  return r;
}

std::string bytesOf(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string errorOf(const auto& action)
{
  try {
    action();
  } catch (const trevo::Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(RecordsFile, WritesTheRecordsInTheOrderGivenAndEmptiesAFileItOpensAgain)
{
  const fs::path file = scratch("run.records");
  {
    trevo::RecordsFile records(file);
    for (int n = 0; n < 5; ++n) records.write(recordNumber(n));
  }
  {
    trevo::RecordsFile records(file);
    for (int n = 10; n < 13; ++n) records.write(recordNumber(n));
    // Flushed as it goes: a reader sees every record before the close.
    ASSERT_EQ(fs::file_size(file), 3 * sizeof(AudioFrame));
    records.close();
  }
  const std::string bytes = bytesOf(file);
  ASSERT_EQ(bytes.size(), 3 * sizeof(AudioFrame));
  for (std::size_t n = 0; n < 3; ++n) {
    const AudioFrame want = recordNumber(10 + static_cast<int>(n));
    EXPECT_EQ(std::memcmp(bytes.data() + n * sizeof want, &want, sizeof want), 0) << "record " << n;
  }
}

// What cannot be opened or written, named as the user knows it: the file
// itself, or the output that a temporary name stands in for.
struct Refusal {
  const char* name;
  bool openable;  // false: the folder is missing
  std::optional<fs::path> shownAs;
  // The message, before and after the name shown.
  const char* before;
  const char* after;
};

void PrintTo(const Refusal& c, std::ostream* os)
{
  *os << c.name;
}

class RecordsRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(RecordsRefusals, AreOneLineThatNamesTheFile)
{
  const Refusal& c = GetParam();
  const fs::path file =
      c.openable ? fs::path("/dev/full") : fs::path(TEST_SCRATCH_DIR) / "no such folder" / "run.records";
  const fs::path shown = c.shownAs.value_or(file);
  const std::string want = std::string(c.before) + trevo::quoted(shown) + c.after;
  const std::string got = errorOf([&] {
    trevo::RecordsFile records(file, c.shownAs);
    records.write(recordNumber(1));
    records.close();
  });
  EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(
    RecordsFile, RecordsRefusals,
    ::testing::Values(Refusal{"MissingFolder", false, std::nullopt, "cannot write records to ", ""},
                      Refusal{"MissingFolderUnderItsOutputsName", false, fs::path("out.records"),
                              "cannot write records to ", ""},
                      Refusal{"FullDisk", true, std::nullopt, "cannot write the records to ", " (is the disk full?)"},
                      Refusal{"FullDiskUnderItsOutputsName", true, fs::path("out.records"),
                              "cannot write the records to ", " (is the disk full?)"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
