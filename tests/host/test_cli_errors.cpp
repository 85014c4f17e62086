// Bad input to the trevo program: each case must end with one line on
// standard error that names the file or option and the fault, a non-zero
// exit status, and no output (or temporary file) left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/host/trevo_harness.h"

namespace fs = std::filesystem;
using trevo::test::ScratchFolder;

namespace {

void writeFile(const fs::path& file, const std::string& bytes)
{
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string randomBytes(std::size_t count)
{
  std::string bytes(count, '\0');
  std::uint32_t state = 99;
  for (char& c : bytes) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  return bytes;
}

// A WAV file whose header is right and which holds no samples at all.
std::string emptyWav()
{
  const auto u32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 24)};
  };
  const auto u16 = [](std::uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; };
  return "RIFF" + u32(36) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(2) + u32(44100) + u32(44100 * 4) + u16(4) +
         u16(16) + "data" + u32(0);
}

// Every file of the folder, hidden ones too, with its bytes.
std::map<std::string, std::string> contentsOf(const ScratchFolder& dir)
{
  std::map<std::string, std::string> contents;
  for (const std::string& name : dir.list()) {
    if (!fs::is_regular_file(dir / name)) continue;
    std::ifstream file(dir / name, std::ios::binary);
    contents[name] = std::string(std::istreambuf_iterator<char>(file), {});
  }
  return contents;
}

struct BadRun {
  const char* label;
  // Arguments; "@name" stands for name inside the test's folder.
  std::vector<std::string> args;
  // What the line must contain: the file or option, and the fault.
  std::vector<std::string> says;
  int status = 1;
  std::function<void(const ScratchFolder&)> setup = nullptr;
};

void PrintTo(const BadRun& b, std::ostream* os)
{
  *os << b.label;
}

// Fixtures most cases share: one second of tone, and an output that exists.
void standardFixtures(const ScratchFolder& dir)
{
  trevo::test::makeAudio(dir / "tone.wav", "sine=frequency=440:duration=1");
  writeFile(dir / "taken.mp4", "keep me");
}

const std::vector<std::string> kRender{"render", "@tone.wav", "-o", "@out.mp4", "--quiet"};

std::vector<std::string> renderWith(std::vector<std::string> extra)
{
  std::vector<std::string> args = kRender;
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

const BadRun kBadRuns[] = {
    // Inputs.
    {"MissingInput", {"render", "@missing.wav", "-o", "@out.mp4"}, {"missing.wav", "no such file"}},
    {"InputIsAFolder",
     {"render", "@folder.wav", "-o", "@out.mp4"},
     {"folder.wav", "folder"},
     1,
     [](const ScratchFolder& d) { fs::create_directory(d / "folder.wav"); }},
    {"TextFile",
     {"render", "@notes.txt", "-o", "@out.mp4"},
     {"notes.txt", "not an audio file"},
     1,
     [](const ScratchFolder& d) { writeFile(d / "notes.txt", "these are not the sounds\n"); }},
    {"PngImage",
     {"render", "@picture.png", "-o", "@out.mp4"},
     {"picture.png", "not an audio file"},
     1,
     [](const ScratchFolder& d) {
       trevo::test::makeAudio(d / "picture.png", "color=c=red:s=16x16", {"-frames:v", "1"});
     }},
    {"RandomBytes",
     {"render", "@noise.mp3", "-o", "@out.mp4"},
     {"noise.mp3", "not an audio file"},
     1,
     [](const ScratchFolder& d) { writeFile(d / "noise.mp3", randomBytes(20000)); }},
    {"EmptyFile",
     {"render", "@empty.wav", "-o", "@out.mp4"},
     {"empty.wav", "empty"},
     1,
     [](const ScratchFolder& d) { writeFile(d / "empty.wav", ""); }},
    {"ZeroLengthAudio",
     {"render", "@silent.wav", "-o", "@out.mp4"},
     {"silent.wav", "zero length"},
     1,
     [](const ScratchFolder& d) { writeFile(d / "silent.wav", emptyWav()); }},
    // Outputs.
    {"OutputFolderMissing", {"render", "@tone.wav", "-o", "@nowhere/out.mp4"}, {"nowhere", "does not exist"}},
    // /proc refuses new files even to root, for whom permission bits mean nothing.
    {"OutputFolderNotWritable", {"render", "@tone.wav", "-o", "/proc/trevo-out.mp4"}, {"/proc", "not writable"}},
    {"OutputExistsWithoutY", {"render", "@tone.wav", "-o", "@taken.mp4"}, {"taken.mp4", "already exists", "-y"}},
    {"UnknownContainer", {"render", "@tone.wav", "-o", "@out.avi"}, {"out.avi", "unknown output type"}, 2},
    {"StandardInputWithoutOutput", {"render", "-"}, {"standard input", "-o"}, 2},
    {"Mp4ToStandardOutput", {"render", "@tone.wav", "-o", "-", "--format", "mp4"}, {".mp4", "pipe"}, 2},
    {"UnknownFormat", renderWith({"--format", "avi"}), {"--format", "avi"}, 2},
    {"SinglePngForRender", {"render", "@tone.wav", "-o", "@frame.png"}, {"frame.png", "pattern"}, 2},
    // Sizes. Bad values are usage errors: exit 2, pointing at the help.
    {"SizeNotWxH", renderWith({"--size", "1280"}), {"--size", "1280", "WxH"}, 2},
    {"SizeNotNumbers", renderWith({"--size", "wide x tall"}), {"--size", "WxH"}, 2},
    {"SizeUnknownName", renderWith({"--size", "hd721"}), {"--size", "hd721", "size name"}, 2},
    {"SizeZero", renderWith({"--size", "0x360"}), {"--size", "0x360", "at least 1"}, 2},
    {"SizeNegative", renderWith({"--size", "-640x360"}), {"--size", "-640x360", "at least 1"}, 2},
    {"SizeOddForYuv420p", renderWith({"--size", "641x360"}), {"--size", "641x360", "even"}, 2},
    {"SizeTooLarge", renderWith({"--size", "8194x4096"}), {"--size", "8194x4096", "8192"}, 2},
    // Frame rates.
    {"FpsNotANumber", renderWith({"--fps", "fast"}), {"--fps", "fast", "expected a number"}, 2},
    {"FpsZero", renderWith({"--fps", "0"}), {"--fps", "positive"}, 2},
    {"FpsNegative", renderWith({"--fps", "-30"}), {"--fps", "-30", "positive"}, 2},
    {"FpsZeroDenominator", renderWith({"--fps", "30/0"}), {"--fps", "30/0", "positive"}, 2},
    {"FpsMissingValue", renderWith({"--fps"}), {"--fps"}, 2},
    // Timing. Past the end is the input's fault, not the command line's.
    {"StartPastTheEnd", renderWith({"--start", "5"}), {"--start", "past the end", "tone.wav"}},
    {"StartClockPastTheEnd", renderWith({"--start", "0:05"}), {"--start", "past the end", "tone.wav"}},
    {"StartNotANumber", renderWith({"--start", "soon"}), {"--start", "soon", "seconds"}, 2},
    {"StartSixtySeconds", renderWith({"--start", "1:60"}), {"--start", "1:60", "below 60"}, 2},
    {"StartNegative", renderWith({"--start", "-0:01"}), {"--start", "negative"}, 2},
    {"DurationZero", renderWith({"--duration", "0"}), {"--duration"}, 2},
    {"SnapshotPastTheEnd", {"snapshot", "@tone.wav", "--at", "2", "-o", "@shot.png"}, {"--at", "past the end"}},
    {"SnapshotWithoutAt", {"snapshot", "@tone.wav", "-o", "@shot.png"}, {"--at", "trevo snapshot --help"}, 2},
    {"SnapshotToJpeg",
     {"snapshot", "@tone.wav", "--at", "0", "-o", "@shot.jpg"},
     {"shot.jpg", "one .png file", "trevo snapshot --help"},
     2},
    // A value given but empty ("$FILE" with FILE unset) is not the option left
    // out: no demo, no default output name, no module search.
    {"EmptyInput", {"render", "", "-o", "@out.mp4"}, {"INPUT \"\"", "empty file name"}, 2},
    {"EmptyOutput", {"render", "@tone.wav", "-o", ""}, {"-o \"\"", "empty value"}, 2},
    {"EmptyModule", renderWith({"--module", ""}), {"--module \"\"", "empty value"}, 2},
    {"EmptyStart", renderWith({"--start", ""}), {"--start \"\"", "empty value"}, 2},
    {"EmptySnapshotInput",
     {"snapshot", "", "--at", "0", "-o", "@shot.png"},
     {"INPUT \"\"", "trevo snapshot --help"},
     2},
    // Picture and encoder options.
    {"PixelSizeNotDividingTheSize",
     renderWith({"--size", "640x360", "--pixel-size", "7"}),
     {"--pixel-size 7", "640x360", "multiple"},
     2},
    {"PixelSizeZero", renderWith({"--pixel-size", "0"}), {"--pixel-size 0", "1 to 64"}, 2},
    {"PixelSizeNotANumber", renderWith({"--pixel-size", "big"}), {"--pixel-size", "big"}, 2},
    {"PixFmtUnknown", renderWith({"--pix-fmt", "rgb24"}), {"--pix-fmt", "rgb24", "yuv444p"}, 2},
    {"PixFmtForPngFrames",
     {"render", "@tone.wav", "-o", "@f%03d.png", "--pix-fmt", "yuv444p"},
     {"--pix-fmt", "PNG"},
     2},
    {"AudioStreamPastTheLast",
     renderWith({"--audio-stream", "1"}),
     {"--audio-stream 1", "tone.wav", "1 audio stream"},
     2},
    {"AudioStreamForTheDemo", {"render", "-o", "@out.mp4", "--audio-stream", "0"}, {"--audio-stream", "INPUT"}, 2},
    {"MetadataWithoutEquals", renderWith({"--metadata", "title"}), {"--metadata", "KEY=VALUE"}, 2},
    {"TrailsOutOfRange", renderWith({"--trails", "1"}), {"--trails", "between 0 and 1"}, 2},
    {"TrailsWithBackground", renderWith({"--trails", "0.5", "--background", "black"}), {"--trails", "--background"}, 2},
    {"UnknownBackground", renderWith({"--background", "white"}), {"--background", "white"}, 2},
    {"UnknownFit", renderWith({"--background-fit", "stretch"}), {"--background-fit", "stretch"}, 2},
    {"DimOutOfRange", renderWith({"--background-dim", "1.5"}), {"--background-dim", "0", "1"}, 2},
    {"CoverOfTheDemo", {"render", "-o", "@out.mp4", "--background", "cover"}, {"--background cover", "demo"}, 2},
    {"CoverMissing", renderWith({"--background", "cover"}), {"tone.wav", "no cover picture"}},
    {"PictureNotAPicture", renderWith({"--background", "@taken.mp4"}), {"taken.mp4", "picture"}},
    {"UnknownTextPosition", renderWith({"--text-position", "middle"}), {"--text-position", "middle"}, 2},
    {"TextSizeOutOfRange", renderWith({"--text-size", "0"}), {"--text-size"}, 2},
    {"TintNotAColour", renderWith({"--tint", "red"}), {"--tint", "red", "#RRGGBB"}, 2},
    {"TintOfNoPicture", renderWith({"--tint", "cover"}), {"--tint cover", "--background"}, 2},
    {"AlphaInAVideo", renderWith({"--alpha"}), {"--alpha", "PNG", "out.mp4"}, 2},
    {"AlphaOverAPicture",
     {"render", "@tone.wav", "-o", "@f%03d.png", "--alpha", "--background", "@picture.png"},
     {"--alpha", "--background"},
     2,
     [](const ScratchFolder& d) {
       trevo::test::makeAudio(d / "picture.png", "color=c=red:s=16x16", {"-frames:v", "1"});
     }},
    {"UnknownBlend", renderWith({"--blend", "multiply"}), {"--blend", "multiply", "shade or add"}, 2},
    {"TextSizeSpaceFirst", renderWith({"--text-size", " 0.1"}), {"--text-size", "number"}, 2},
    {"TextSizeSpaceLast", renderWith({"--text-size", "0.1 "}), {"--text-size", "number"}, 2},
    {"EachWithOutput", {"render", "--each", "@tone.wav", "-o", "@x.mp4"}, {"--each", "-o"}, 2},
    {"AlbumWithStart", renderWith({"@tone.wav", "--start", "0.5"}), {"--start", "one input"}, 2},
    {"AlbumFromStandardInput", renderWith({"-"}), {"standard input"}, 2},
    {"GainNegative", renderWith({"--gain", "-2"}), {"--gain", "-2", "auto, track, follow or a number"}, 2},
    {"RecordsIntoTheVideo", renderWith({"--records", "@out.mp4"}), {"--records", "out.mp4", "same file"}, 2},
    // Nothing the run reads is ever written, whichever option names it and with -y too.
    {"OutputIsALaterInput", {"render", "@tone.wav", "@taken.mp4", "-o", "@taken.mp4", "-y"}, {"taken.mp4", "-o"}, 2},
    {"RecordsOverALaterInput",
     renderWith({"@taken.mp4", "--records", "@taken.mp4", "-y"}),
     {"--records", "taken.mp4", "input", "records another name"},
     2},
    {"RecordsOverTheFirstInput", renderWith({"--records", "@tone.wav", "-y"}), {"--records", "tone.wav"}, 2},
    {"SnapshotOverItsPicture",
     {"snapshot", "@tone.wav", "--at", "0", "-o", "@picture.png", "--background", "@picture.png", "-y"},
     {"picture.png", "--background", "-o"},
     2,
     [](const ScratchFolder& d) {
       trevo::test::makeAudio(d / "picture.png", "color=c=red:s=16x16", {"-frames:v", "1"});
     }},
    {"FramesOverThePicture",
     {"render", "@tone.wav", "-o", "@f%03d.png", "--background", "@f007.png", "-y"},
     {"f007.png", "--background"},
     2,
     [](const ScratchFolder& d) {
       trevo::test::makeAudio(d / "f007.png", "color=c=red:s=16x16", {"-frames:v", "1"});
     }},
    {"EachVideoOverAnotherInput",
     {"render", "--each", "-y", "--quiet", "@taken.wav", "@taken.mp4"},
     {"taken.wav", "taken.mp4", "--each"},
     2,
     [](const ScratchFolder& d) { trevo::test::makeAudio(d / "taken.wav", "sine=frequency=440:duration=1"); }},
    {"EachTwoVideosOfOneName",
     {"render", "--each", "-y", "--quiet", "@tone.wav", "@tone.flac"},
     {"tone.wav", "tone.flac", "tone.mp4", "same file"},
     2,
     [](const ScratchFolder& d) { trevo::test::makeAudio(d / "tone.flac", "sine=frequency=440:duration=1"); }},
    {"EachRecordsToOneFile",
     {"render", "--each", "@tone.wav", "@taken.mp4", "--records", "@records.bin"},
     {"--records", "--each"},
     2},
    {"ScreenshotOverThePicture",
     {"play", "@tone.wav", "--background", "@picture.png", "--screenshot-at", "0", "@picture.png"},
     {"--screenshot-at", "picture.png", "--background"},
     2,
     [](const ScratchFolder& d) {
       trevo::test::makeAudio(d / "picture.png", "color=c=red:s=16x16", {"-frames:v", "1"});
     }},
    // What is read once (a pipe, standard input) is read once only.
    {"CoverOfAFifo",
     {"render", "@pipe.wav", "-o", "@out.mp4", "--background", "cover"},
     {"--background cover", "pipe.wav", "--background FILE"},
     2,
     [](const ScratchFolder& d) { mkfifo((d / "pipe.wav").c_str(), 0600); }},
    {"CoverOfStandardInput",
     {"render", "-", "-o", "@out.mp4", "--background", "cover"},
     {"--background cover", "standard input"},
     2},
    {"AlbumWithAFifo",
     renderWith({"@pipe.wav"}),
     {"pipe.wav", "read only once"},
     2,
     [](const ScratchFolder& d) { mkfifo((d / "pipe.wav").c_str(), 0600); }},
    {"RecordsExistWithoutY", renderWith({"--records", "@taken.mp4"}), {"taken.mp4", "already exists", "-y"}},
    {"CrfOutOfRange", renderWith({"--crf", "70"}), {"--crf", "51"}, 2},
    {"UnknownPreset", renderWith({"--preset", "warp"}), {"--preset", "warp", "x264"}, 2},
    {"ModuleMissing", renderWith({"--module", "@none.svp"}), {"none.svp"}},
    {"ModuleNotALibrary", renderWith({"--module", "@tone.wav"}), {"tone.wav", "library"}},
    // Names the program does not know.
    {"UnknownOption", renderWith({"--colour", "red"}), {"unknown option --colour", "trevo render --help"}, 2},
    {"UnknownOptionWithValue", renderWith({"--colour=red"}), {"unknown option --colour ", "trevo render --help"}, 2},
    {"ArgumentTooMany",
     {"snapshot", "@tone.wav", "@tone.wav", "--at", "0", "-o", "@shot.png"},
     {"unexpected argument", "tone.wav"},
     2},
    {"PlayUnknownOption", {"play", "@tone.wav", "--bogus"}, {"unknown option --bogus", "trevo play --help"}, 2},
    {"PlayArgumentTooMany", {"play", "@tone.wav", "@tone.wav"}, {"unexpected argument", "tone.wav"}, 2},
    {"PlayEmptyFile", {"play", "", "--duration", "0.1"}, {"FILE \"\"", "empty file name", "trevo play --help"}, 2},
    {"UnknownSubcommand", {"foo"}, {"unknown subcommand \"foo\"", "render", "trevo --help"}, 2},
    {"UnknownOptionFirst", {"--bogus"}, {"unknown option --bogus", "trevo --help"}, 2},
    {"ShortOptionFirst", {"-v"}, {"unknown option -v"}, 2},
};

class TrevoRejects : public testing::TestWithParam<BadRun> {};

TEST_P(TrevoRejects, WithOneLineAndNoOutput)
{
  const BadRun& bad = GetParam();
  ScratchFolder dir;
  standardFixtures(dir);
  if (bad.setup) bad.setup(dir);
  const auto before = contentsOf(dir);

  std::vector<std::string> args;
  for (const std::string& a : bad.args) args.push_back(a.rfind('@', 0) == 0 ? (dir / a.substr(1)).string() : a);
  const auto result = trevo::test::runTrevo(args, dir.path());

  EXPECT_EQ(result.status, bad.status);
  ASSERT_FALSE(result.err.empty());
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "more than one line:\n" << result.err;
  EXPECT_EQ(result.err.rfind("trevo: ", 0), 0u) << result.err;
  for (const std::string& word : bad.says) EXPECT_NE(result.err.find(word), std::string::npos) << result.err;
  // A command line the program cannot run says where its options are.
  if (bad.status == 2) {
    EXPECT_NE(result.err.find("--help)"), std::string::npos) << result.err;
  }
  EXPECT_EQ(contentsOf(dir), before) << "files were left behind or changed";
}

INSTANTIATE_TEST_SUITE_P(BadInput, TrevoRejects, testing::ValuesIn(kBadRuns),
                         [](const testing::TestParamInfo<BadRun>& p) { return p.param.label; });

TEST(TrevoUsage, AloneItPrintsAShortUsageAndExitsWith2)
{
  ScratchFolder dir;
  const auto result = trevo::test::runTrevo({}, dir.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err.rfind("usage: trevo render", 0), 0u) << result.err;
  EXPECT_NE(result.err.find("trevo snapshot"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("trevo render --help"), std::string::npos) << result.err;
  EXPECT_TRUE(dir.list().empty());
}

// Out of memory is a line naming the file like any other failure, and
// --each goes on to the next input. The address space is limited so that
// 8192x8192 frames do not fit; the sanitizers' shadow memory would not fit
// either, so their build leaves this out.
struct MemoryCase {
  const char* label;
  std::vector<std::string> args;
  std::vector<std::string> says;
};

void PrintTo(const MemoryCase& c, std::ostream* os)
{
  *os << c.label;
}

class OutOfMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, IsOneLineNamingTheFile)
{
  if (TREVO_SANITIZED) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
  ScratchFolder dir;
  trevo::test::makeAudio(dir / "one.wav", "sine=frequency=440:duration=0.2");
  trevo::test::makeAudio(dir / "two.wav", "sine=frequency=330:duration=0.2");
  trevo::test::Streams limited;
  limited.workingFolder = dir.path();
  limited.addressSpace = 600ull << 20;
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--size", "8192x8192", "--quiet"});
  const auto before = contentsOf(dir);
  const auto r = trevo::test::waitTrevo(trevo::test::startTrevo(args, dir.path(), limited), dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.find("bad_alloc"), std::string::npos) << r.err;
  for (const std::string& word : GetParam().says) EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
  EXPECT_EQ(contentsOf(dir), before) << "files were left behind or changed";
}

const MemoryCase kMemoryCases[] = {
    {"Render", {"render", "one.wav", "-o", "one.y4m"}, {"\"one.", "memory"}},
    {"EachSkipsAndGoesOn",
     {"render", "--each", "one.wav", "two.wav", "--format", "y4m"},
     {"\"one.wav\"", "\"two.wav\"", "(skipped)", "2 of 2 inputs failed"}},
};

INSTANTIATE_TEST_SUITE_P(Frames, OutOfMemory, testing::ValuesIn(kMemoryCases),
                         [](const testing::TestParamInfo<MemoryCase>& p) { return p.param.label; });

// Root reads every file whatever its mode, so this case needs an ordinary user.
TEST(TrevoRejectsUnreadable, InputWithoutReadPermission)
{
  if (geteuid() == 0) GTEST_SKIP() << "root can read a file of mode 000";
  ScratchFolder dir;
  trevo::test::makeAudio(dir / "locked.wav", "sine=frequency=440:duration=1");
  fs::permissions(dir / "locked.wav", fs::perms::none);
  const auto result =
      trevo::test::runTrevo({"render", (dir / "locked.wav").string(), "-o", (dir / "o.mp4").string()}, dir.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("locked.wav"), std::string::npos) << result.err;
  EXPECT_EQ(dir.list(), std::vector<std::string>{"locked.wav"});
}

// A folder that the user may not write to, which root again ignores.
TEST(TrevoRejectsUnreadable, OutputFolderWithoutWritePermission)
{
  if (geteuid() == 0) GTEST_SKIP() << "root writes into a folder of mode 555";
  ScratchFolder dir;
  trevo::test::makeAudio(dir / "tone.wav", "sine=frequency=440:duration=1");
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  const auto result =
      trevo::test::runTrevo({"render", (dir / "tone.wav").string(), "-o", (dir / "ro/o.mp4").string()}, dir.path());
  fs::permissions(dir / "ro", fs::perms::owner_all);
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("not writable"), std::string::npos) << result.err;
  EXPECT_TRUE(fs::is_empty(dir / "ro"));
}

}  // namespace
