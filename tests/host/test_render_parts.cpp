// Parts of one render: a render from --start draws the whole render's
// frames from there on (--fresh-start the module afresh), a snapshot the
// whole's frame, and the parts of --part K/N join with trevo join into the
// whole: YUV4MPEG2 and PNG byte for byte, MP4 to the same frames, times,
// sound, tags and chapters.
#include <gtest/gtest.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/host/trevo_harness.h"

namespace trevo::test {
namespace {

std::string readBytes(const std::filesystem::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The frames of a YUV4MPEG2 stream of yuv420p pictures, each with its
// FRAME line.
std::vector<std::string> y4mFrames(const std::filesystem::path& file, int width, int height)
{
  const std::string bytes = readBytes(file);
  const std::size_t picture = static_cast<std::size_t>(width * height + 2 * (width / 2) * (height / 2));
  std::vector<std::string> frames;
  std::size_t at = bytes.find('\n') + 1;
  while (at < bytes.size()) {
    const std::size_t line = bytes.find('\n', at) + 1;
    frames.push_back(bytes.substr(at, line - at + picture));
    at = line + picture;
  }
  return frames;
}

void expectRuns(const std::vector<std::string>& args, const ScratchFolder& folder)
{
  const RunResult r = runTrevo(args, folder.path());
  ASSERT_EQ(r.status, 0) << r.err;
}

// The frames of --start runs against the whole render's, through y4m: every
// look that carries state from frame to frame (the gain follower, trails,
// an album's track gains) and rates whose frames start at fractional samples.
struct StartCase {
  const char* name;
  const char* start;
  std::int64_t firstFrame;  // the whole's frame that shows start
  std::vector<std::string> look;
  int width = 96;
  int height = 54;
};

class StartReplays : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartReplays, FramesFromTheStartAreTheWholeRendersFrames)
{
  const StartCase& c = GetParam();
  ScratchFolder folder;
  makeAudio(folder / "in.wav", "sine=frequency=110:duration=12,volume=0.7", {"-ac", "2"});
  const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
  std::vector<std::string> common = {"render", (folder / "in.wav").string(), "--quiet", "--size", size};
  common.insert(common.end(), c.look.begin(), c.look.end());
  auto whole = common, part = common;
  whole.insert(whole.end(), {"-o", (folder / "whole.y4m").string()});
  part.insert(part.end(), {"--start", c.start, "--duration", "1", "-o", (folder / "part.y4m").string()});
  expectRuns(whole, folder);
  expectRuns(part, folder);
  const auto all = y4mFrames(folder / "whole.y4m", c.width, c.height);
  const auto frames = y4mFrames(folder / "part.y4m", c.width, c.height);
  ASSERT_GE(frames.size(), 29u);
  ASSERT_LE(c.firstFrame + std::ssize(frames), std::ssize(all));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i] == all[static_cast<std::size_t>(c.firstFrame) + i]) << "frame " << i << " of the part";
  }
}

INSTANTIATE_TEST_SUITE_P(Looks, StartReplays,
                         ::testing::Values(StartCase{"OnAFrame", "10", 300, {}},
                                           StartCase{"BetweenFrames", "7.345", 220, {}},
                                           // 30000/1001: frame 200 starts at sample 294,294.0, frame 201 at 295,765.47
                                           StartCase{"NtscRate", "6.7", 200, {"--fps", "ntsc"}},
                                           StartCase{"Follower", "9", 270, {"--gain", "follow"}},
                                           StartCase{"Trails", "8", 240, {"--trails", "0.97"}},
                                           StartCase{"PixelSize", "5", 150, {"--pixel-size", "2"}},
                                           StartCase{"Larger", "11", 330, {}, 320, 180},
                                           StartCase{"Tiny", "4", 120, {}, 2, 2}),
                         [](const auto& param) { return std::string(param.param.name); });

// --fresh-start is the render of the input as if it began at the start: a
// cut of it rendered whole.
TEST(FreshStart, IsTheRenderOfTheInputCutThere)
{
  ScratchFolder folder;
  makeAudio(folder / "in.wav", "sine=frequency=110:duration=8,volume=0.7", {"-ac", "2"});
  makeAudio(folder / "cut.wav", "sine=frequency=110:duration=8,volume=0.7",
            {"-ac", "2", "-af", "atrim=start_sample=132300"});
  const std::string in = (folder / "in.wav").string();
  expectRuns({"render", in, "--quiet", "--size", "96x54", "--gain", "1", "--start", "3", "--fresh-start", "-o",
              (folder / "fresh.y4m").string()},
             folder);
  expectRuns({"render", (folder / "cut.wav").string(), "--quiet", "--size", "96x54", "--gain", "1", "-o",
              (folder / "cut.y4m").string()},
             folder);
  expectRuns({"render", in, "--quiet", "--size", "96x54", "--gain", "1", "--start", "3", "-o",
              (folder / "replayed.y4m").string()},
             folder);
  EXPECT_EQ(readBytes(folder / "fresh.y4m"), readBytes(folder / "cut.y4m"));
  EXPECT_NE(y4mFrames(folder / "fresh.y4m", 96, 54).front(), y4mFrames(folder / "replayed.y4m", 96, 54).front());
}

// A snapshot is the whole render's frame, drawn after a replay at 2 x 2.
TEST(Snapshot, IsTheWholeRendersFrame)
{
  ScratchFolder folder;
  makeAudio(folder / "in.wav", "sine=frequency=110:duration=6,volume=0.7", {"-ac", "2"});
  const std::string in = (folder / "in.wav").string();
  std::filesystem::create_directory(folder / "all");
  expectRuns({"render", in, "--quiet", "--size", "96x54", "-o", (folder / "all" / "f%03d.png").string()}, folder);
  for (const char* at : {"0", "2.5", "5.99"}) {
    expectRuns({"snapshot", in, "--quiet", "--size", "96x54", "--at", at, "-o", (folder / "one.png").string(), "-y"},
               folder);
    const int frame = static_cast<int>(std::stod(at) * 30);
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.png", frame);
    EXPECT_EQ(readBytes(folder / "one.png"), readBytes(folder / "all" / name)) << "--at " << at;
  }
}

// Parts of a 40 s input: 1,200 frames, cut at multiples of 240.
class Parts : public ::testing::Test {
 protected:
  void SetUp() override
  {
    makeAudio(folder_ / "song.flac", "sine=frequency=220:duration=40,volume=0.5",
              {"-ac", "2", "-metadata", "title=Forty", "-metadata", "artist=Tester"});
  }
  std::vector<std::string> render(const std::string& output, const std::vector<std::string>& extra = {})
  {
    std::vector<std::string> args = {"render", song(), "--quiet", "--size", "96x54", "-o", (folder_ / output).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  std::string song() const { return (folder_ / "song.flac").string(); }
  std::string at(const std::string& name) const { return (folder_ / name).string(); }

  ScratchFolder folder_;
};

TEST_F(Parts, Y4mPartsJoinByteForByteIntoTheWhole)
{
  expectRuns(render("whole.y4m"), folder_);
  std::vector<std::string> join = {"join"};
  for (int k = 1; k <= 3; ++k) {
    const std::string part = "part" + std::to_string(k) + ".y4m";
    expectRuns(render(part, {"--part", std::to_string(k) + "/3"}), folder_);
    join.push_back(at(part));
  }
  // 1200 / 3 = 400, cut at 240; 800 at 720.
  EXPECT_EQ(y4mFrames(at("part1.y4m"), 96, 54).size(), 240u);
  EXPECT_EQ(y4mFrames(at("part2.y4m"), 96, 54).size(), 480u);
  EXPECT_EQ(y4mFrames(at("part3.y4m"), 96, 54).size(), 480u);
  join.insert(join.end(), {"-o", at("joined.y4m")});
  const RunResult r = runTrevo(join, folder_.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("(1200 frames from 3 parts)"), std::string::npos) << r.err;
  EXPECT_TRUE(readBytes(at("joined.y4m")) == readBytes(at("whole.y4m")));
  // The same to standard output.
  join.resize(join.size() - 2);
  join.insert(join.end(), {"-o", "-", "--format", "y4m", "--quiet"});
  const RunResult piped = runTrevo(join, folder_.path());
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_TRUE(piped.out == readBytes(at("whole.y4m")));
}

TEST_F(Parts, PngPartsJoinByteForByteIntoTheWhole)
{
  for (const char* dir : {"whole", "p1", "p2", "joined"}) std::filesystem::create_directory(folder_ / dir);
  expectRuns(render("whole/f%04d.png"), folder_);
  expectRuns(render("p1/f%04d.png", {"--part", "1/2"}), folder_);
  expectRuns(render("p2/f%04d.png", {"--part", "2/2"}), folder_);
  expectRuns({"join", at("p1/f%04d.png"), at("p2/f%04d.png"), "-o", at("joined/f%04d.png")}, folder_);
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(folder_ / "joined"), {}), 1200);
  for (int n : {0, 1, 599, 600, 1199}) {
    char name[16];
    std::snprintf(name, sizeof name, "f%04d.png", n);
    EXPECT_EQ(readBytes(folder_ / "joined" / name), readBytes(folder_ / "whole" / name)) << name;
  }
}

// What a joined MP4 is compared by: the decoded frames' times, where the
// keyframes are, the sound's packets, the tags and the chapters.
struct Mp4Facts {
  std::vector<std::int64_t> videoTimes;  // presentation order
  std::vector<std::int64_t> keyframes;
  std::vector<std::int64_t> soundTimes;
  std::string soundBytes;  // every sound packet's data, in order
  std::map<std::string, std::string> tags;
  std::vector<std::string> chapters;  // "start-end title"
};

Mp4Facts factsOf(const std::filesystem::path& file)
{
  Mp4Facts facts;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) {
    ADD_FAILURE() << "cannot open " << file;
    return facts;
  }
  avformat_find_stream_info(format, nullptr);
  const AVDictionaryEntry* tag = nullptr;
  while ((tag = av_dict_get(format->metadata, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (std::string(tag->key) != "encoder") facts.tags[tag->key] = tag->value;
  }
  for (unsigned i = 0; i < format->nb_chapters; ++i) {
    const AVChapter* c = format->chapters[i];
    const AVDictionaryEntry* title = av_dict_get(c->metadata, "title", nullptr, 0);
    facts.chapters.push_back(std::to_string(av_rescale_q(c->start, c->time_base, {1, 1000})) + "-" +
                             std::to_string(av_rescale_q(c->end, c->time_base, {1, 1000})) + " " +
                             (title ? title->value : ""));
  }
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    const AVStream* s = format->streams[packet->stream_index];
    if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) {
      facts.videoTimes.push_back(packet->pts);
      if ((packet->flags & AV_PKT_FLAG_KEY) != 0) facts.keyframes.push_back(packet->pts);
    } else {
      facts.soundTimes.push_back(packet->pts);
      facts.soundBytes.append(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
    }
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&format);
  std::sort(facts.videoTimes.begin(), facts.videoTimes.end());
  std::sort(facts.keyframes.begin(), facts.keyframes.end());
  return facts;
}

TEST_F(Parts, Mp4PartsJoinWithTheSoundIntoTheWholesFramesAndTimes)
{
  expectRuns(render("whole.mp4"), folder_);
  expectRuns(render("fixed.mp4", {"--part", "1/1"}), folder_);
  std::vector<std::string> join = {"join"};
  for (int k = 1; k <= 4; ++k) {
    const std::string part = "p" + std::to_string(k) + ".mp4";
    expectRuns(render(part, {"--part", std::to_string(k) + "/4"}), folder_);
    join.push_back(at(part));
    // Part 1 carries the whole sound track; the others are the video alone.
    const auto streams = probeStreams(at(part));
    ASSERT_EQ(streams.size(), k == 1 ? 2u : 1u) << part;
    if (k == 1) {
      EXPECT_NEAR(streams[1].seconds, 40.0, 0.05);
    }
  }
  auto plain = join;
  join.insert(join.end(), {"--sound", song(), "--metadata", "comment=joined", "-o", at("joined.mp4")});
  expectRuns(join, folder_);
  // Without the input, the tags are those part 1 was written with.
  plain.insert(plain.end(), {"-o", at("plain.mp4")});
  expectRuns(plain, folder_);

  const Mp4Facts whole = factsOf(at("whole.mp4")), fixed = factsOf(at("fixed.mp4")), joined = factsOf(at("joined.mp4")),
                 unnamed = factsOf(at("plain.mp4"));
  EXPECT_EQ(unnamed.tags, whole.tags);
  EXPECT_EQ(unnamed.soundTimes, whole.soundTimes);
  EXPECT_EQ(decodePictures(at("joined.mp4")).size(), 1200u);
  ASSERT_EQ(joined.videoTimes.size(), 1200u);
  EXPECT_EQ(joined.videoTimes, whole.videoTimes);
  EXPECT_EQ(joined.soundTimes, whole.soundTimes);
  // Encoded once, in part 1, as the whole render encodes it, and copied.
  EXPECT_TRUE(joined.soundBytes == whole.soundBytes);
  // Keyframes every 240 frames (8 s at 15,360 ticks a second), wherever it
  // was cut, and nowhere else.
  const std::vector<std::int64_t> every240 = {0, 122880, 245760, 368640, 491520};
  EXPECT_EQ(joined.keyframes, every240);
  EXPECT_EQ(fixed.keyframes, every240);
  auto tags = whole.tags;
  tags["comment"] = "joined";
  EXPECT_EQ(joined.tags, tags);
}

TEST_F(Parts, AnAlbumsPartsJoinWithItsChapters)
{
  makeAudio(folder_ / "two.flac", "sine=frequency=330:duration=9,volume=0.5", {"-ac", "2", "-metadata", "title=Nine"});
  const std::string two = at("two.flac");
  expectRuns(render("album.mkv", {two}), folder_);
  expectRuns(render("a1.mkv", {two, "--part", "1/2"}), folder_);
  expectRuns(render("a2.mkv", {two, "--part", "2/2"}), folder_);
  expectRuns({"join", at("a1.mkv"), at("a2.mkv"), "--sound", song(), "--sound", two, "-o", at("joined.mkv")}, folder_);
  const Mp4Facts album = factsOf(at("album.mkv")), joined = factsOf(at("joined.mkv"));
  ASSERT_EQ(joined.chapters.size(), 2u);
  EXPECT_EQ(joined.chapters, album.chapters);
  EXPECT_EQ(joined.tags, album.tags);
  EXPECT_EQ(joined.videoTimes, album.videoTimes);
  EXPECT_EQ(joined.videoTimes.size(), 1470u);
}

struct Refusal {
  const char* name;
  std::vector<std::string> args;  // after "render song.flac" or as a join's
  bool join;
  int status;
  const char* message;
};

class PartRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(PartRefusals, SayWhy)
{
  const Refusal& c = GetParam();
  ScratchFolder folder;
  makeAudio(folder / "song.flac", "sine=frequency=220:duration=20", {"-ac", "2"});
  std::vector<std::string> args =
      c.join ? std::vector<std::string>{"join"} : std::vector<std::string>{"render", (folder / "song.flac").string()};
  for (const std::string& a : c.args) args.push_back(a.find('/') == 0 ? (folder / a.substr(1)).string() : a);
  const RunResult r = runTrevo(args, folder.path());
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, PartRefusals,
    ::testing::Values(
        Refusal{"PartZero", {"--part", "0/4", "-o", "/x.mp4"}, false, 2, "--part 0/4: K/N with 1 <= K <= N"},
        Refusal{"PartPastN", {"--part", "5/4", "-o", "/x.mp4"}, false, 2, "--part 5/4: K/N"},
        Refusal{"NoSlash", {"--part", "2", "-o", "/x.mp4"}, false, 2, "--part \"2\": expected K/N"},
        Refusal{"WithStart", {"--part", "1/2", "--start", "3", "-o", "/x.mp4"}, false, 2, "excludes --start"},
        Refusal{"FreshWithoutStart", {"--fresh-start", "-o", "/x.mp4"}, false, 2, "--fresh-start is for a render"},
        // 20 s: 600 frames, so a fourth part would start at 450, cut to 240,
        // where the third part starts too.
        Refusal{"EmptyPart", {"--part", "3/4", "-o", "/x.mp4"}, false, 1, "--part 3/4 is empty"},
        Refusal{"SoundIntoY4m", {"/a.y4m", "--sound", "/song.flac", "-o", "/j.y4m"}, true, 2, "carries no sound"},
        Refusal{"OutputIsAPart", {"/a.y4m", "-o", "/a.y4m", "-y"}, true, 2, "that is one of the parts"},
        Refusal{"NotAPart", {"/song.flac", "-o", "/j.mp4"}, true, 1, "part 1 \""}),
    [](const auto& param) { return std::string(param.param.name); });

// A replay decodes as it draws: a start (or a part) past the real end of
// an input whose header states more is found when the audio ends, and
// nothing is written.
TEST(StartPastTheEnd, OfAHeaderThatStatesMore)
{
  ScratchFolder folder;
  makeAudio(folder / "song.wav", "sine=frequency=440:duration=20", {"-ac", "2"});
  // The header still states 20 s; the samples end at 5 s.
  const auto cut = folder / "cut.wav";
  std::filesystem::copy_file(folder / "song.wav", cut);
  std::filesystem::resize_file(cut, std::filesystem::file_size(cut) / 4);
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--start", "7"}, "--start 7 is past the end"},
      {{"--part", "2/2"}, "--part 2/2 starts past the end"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {
        "render", cut.string(), "--quiet", "--size", "64x36", "-o", (folder / "x.y4m").string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = runTrevo(args, folder.path());
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(folder / "x.y4m"));
  }
}

// Parts of different renders are refused, naming the one that differs.
TEST(JoinRefusal, PartsOfDifferentSizes)
{
  ScratchFolder folder;
  makeAudio(folder / "song.flac", "sine=frequency=220:duration=20", {"-ac", "2"});
  const std::string song = (folder / "song.flac").string();
  expectRuns({"render", song, "--quiet", "--size", "96x54", "--part", "1/2", "-o", (folder / "a.mp4").string()},
             folder);
  expectRuns({"render", song, "--quiet", "--size", "64x36", "--part", "2/2", "-o", (folder / "b.mp4").string()},
             folder);
  const RunResult r =
      runTrevo({"join", (folder / "a.mp4").string(), (folder / "b.mp4").string(), "-o", (folder / "j.mp4").string()},
               folder.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("part 2 \"" + (folder / "b.mp4").string() + "\" is h264 64x36"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(folder / "j.mp4"));
}

}  // namespace
}  // namespace trevo::test
