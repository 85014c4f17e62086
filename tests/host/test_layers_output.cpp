// The picture, the text and the albums through the trevo program, read back
// with libavformat: the light added onto a picture exactly, covers from each
// container that carries one, chapters at the exact joins, and --each going
// on past a bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "host/common/frame_timing.h"
#include "tests/host/trevo_harness.h"

namespace fs = std::filesystem;
using trevo::test::makeAudio;
using trevo::test::Picture;
using trevo::test::runTrevo;
using trevo::test::ScratchFolder;

namespace {

const std::string kChord = "aevalsrc=exprs=0.4*sin(2*PI*220*t)+0.3*sin(2*PI*330*t)+0.2*sin(2*PI*1760*t):s=44100:d=";

void picture(const fs::path& file, const std::string& size, const std::string& source = "testsrc2")
{
  makeAudio(file, source + "=size=" + size + ":rate=1", {"-frames:v", "1"});
}

Picture png(const fs::path& file)
{
  return trevo::test::decodePictures(file).at(0);
}

unsigned channelSum(unsigned a, unsigned b)
{
  return std::min(255u, a + b);
}

// With --blend add, or a --background-dim of the user's own, every frame
// over an exact-size picture is the picture plus the frame the black
// background gives, channel by channel, held at 255: the module's own add.
// With trails the light fades; the picture stays as it is.
TEST(PictureBackground, EveryPixelIsThePicturePlusTheLight)
{
  ScratchFolder dir;
  makeAudio(dir / "chord.wav", kChord + "0.5");
  picture(dir / "picture.png", "64x36");
  const Picture under = png(dir / "picture.png");
  for (const std::vector<std::string>& look : {std::vector<std::string>{}, {"--trails", "0.8"}}) {
    const std::string tag = look.empty() ? "clear" : "trails";
    const auto render = [&](const std::string& name, const std::vector<std::string>& background) {
      std::vector<std::string> a{"render", (dir / "chord.wav").string(),
                                 "-o",     (dir / (name + "%02d.png")).string(),
                                 "--size", "64x36",
                                 "--gain", "1",
                                 "--quiet"};
      a.insert(a.end(), look.begin(), look.end());
      a.insert(a.end(), background.begin(), background.end());
      const auto r = runTrevo(a, dir.path());
      ASSERT_EQ(r.status, 0) << r.err;
    };
    render(tag + "-black", {});
    render(tag + "-add", {"--background", (dir / "picture.png").string(), "--blend", "add"});
    render(tag + "-dim", {"--background", (dir / "picture.png").string(), "--background-dim", "1.0"});
    char name[32];
    for (int frame : {0, 7, 14})
      for (const std::string how : {"-add", "-dim"}) {
        std::snprintf(name, sizeof name, "%02d.png", frame);
        const Picture light = png(dir / (tag + "-black" + name));
        const Picture out = png(dir / (tag + how + name));
        ASSERT_EQ(out.rgb.size(), under.rgb.size());
        std::size_t lit = 0;
        for (std::size_t i = 0; i < out.rgb.size(); ++i) {
          ASSERT_EQ(out.rgb[i], channelSum(under.rgb[i], light.rgb[i])) << tag << " frame " << frame << " byte " << i;
          lit += light.rgb[i] > 0;
        }
        EXPECT_GT(lit, 0u) << "the module drew nothing to compare";
      }
  }
}

// A PNG as the base64 FLAC picture block (front cover) that Ogg keeps in
// its METADATA_BLOCK_PICTURE comment.
std::string flacPictureBase64(const fs::path& pngFile, std::uint32_t width, std::uint32_t height)
{
  std::ifstream in(pngFile, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string block;
  const auto be32 = [&](std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) block += static_cast<char>((v >> s) & 0xFF);
  };
  be32(3);
  be32(9);
  block += "image/png";
  be32(0);
  for (std::uint32_t v : {width, height, 24u, 0u}) be32(v);
  be32(static_cast<std::uint32_t>(bytes.size()));
  block += bytes;
  static const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const auto byte = [&](std::size_t i) {
    return i < block.size() ? static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[i])) : 0u;
  };
  std::string encoded;
  for (std::size_t i = 0; i < block.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    encoded += kBase64[(v >> 18) & 63];
    encoded += kBase64[(v >> 12) & 63];
    encoded += i + 1 < block.size() ? kBase64[(v >> 6) & 63] : '=';
    encoded += i + 2 < block.size() ? kBase64[v & 63] : '=';
  }
  return encoded;
}

// --background cover finds the attached picture in each container that
// carries one: a snapshot over it equals one over the picture file itself.
TEST(CoverBackground, ComesFromMp3FlacOggAndM4a)
{
  ScratchFolder dir;
  picture(dir / "cover.png", "48x48", "testsrc");
  makeAudio(dir / "plain.wav", kChord + "0.4");
  const std::vector<std::string> attach{
      "-i", (dir / "cover.png").string(), "-map", "0", "-map", "1", "-c:v", "png", "-disposition:v", "attached_pic"};
  struct Case {
    const char* file;
    std::vector<std::string> extra;
  };
  std::vector<Case> cases{
      {"song.mp3", {"-id3v2_version", "3"}}, {"song.flac", {"-c:a", "flac"}}, {"song.m4a", {"-c:a", "aac"}}};
  for (Case& c : cases) c.extra.insert(c.extra.begin(), attach.begin(), attach.end());
  // Ogg keeps its picture as a FLAC picture block in a comment.
  const std::string encoded = flacPictureBase64(dir / "cover.png", 48, 48);
  cases.push_back({"song.ogg", {"-c:a", "libvorbis", "-metadata:s:a:0", "METADATA_BLOCK_PICTURE=" + encoded}});

  const auto shot = [&](const std::string& input, const std::string& background, const std::string& name) {
    return runTrevo({"snapshot", (dir / input).string(), "--at", "0.2", "-o", (dir / name).string(), "--size", "64x36",
                     "--gain", "0", "--background", background, "--background-fit", "contain"},
                    dir.path());
  };
  const auto reference = shot("plain.wav", (dir / "cover.png").string(), "reference.png");
  ASSERT_EQ(reference.status, 0) << reference.err;
  const Picture expected = png(dir / "reference.png");
  for (const Case& c : cases) {
    makeAudio(dir / c.file, kChord + "0.4", c.extra);
    const auto r = shot(c.file, "cover", std::string(c.file) + ".png");
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    EXPECT_EQ(png(dir / (std::string(c.file) + ".png")).rgb, expected.rgb) << c.file;
  }
  const auto none = shot("plain.wav", "cover", "none.png");
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("plain.wav\": has no cover picture"), std::string::npos) << none.err;
}

struct Chapters {
  std::vector<double> starts;
  std::vector<std::string> titles;
  double audioSeconds = 0;
};

Chapters readChapters(const fs::path& file)
{
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open");
  avformat_find_stream_info(format, nullptr);
  Chapters c;
  for (unsigned i = 0; i < format->nb_chapters; ++i) {
    const AVChapter& ch = *format->chapters[i];
    c.starts.push_back(static_cast<double>(ch.start) * av_q2d(ch.time_base));
    const AVDictionaryEntry* title = av_dict_get(ch.metadata, "title", nullptr, 0);
    c.titles.emplace_back(title ? title->value : "");
  }
  avformat_close_input(&format);
  for (const auto& s : trevo::test::probeStreams(file))
    if (!s.video && s.sampleRate > 0) c.audioSeconds = s.seconds;
  return c;
}

// Tracks of odd lengths (one at 48 kHz, one without a title) make one
// video: as many frames as their working samples summed give, a chapter
// each at the exact joins, and the sound track their summed length.
TEST(Album, OneVideoWithAChapterAtEachJoin)
{
  ScratchFolder dir;
  makeAudio(dir / "01.flac", kChord + "0.7", {"-metadata", "title=Ouverture"});
  makeAudio(dir / "02.flac", "sine=frequency=300:sample_rate=48000:duration=1.1", {"-metadata", "title=Zweite"});
  makeAudio(dir / "03 coda.flac", kChord + "0.45");
  // Working samples: 0.7 s, 1.1 s resampled from 48 kHz, 0.45 s.
  const std::int64_t samples[] = {30870, 48510, 19845};
  const double joins[] = {0, 30870.0 / 44100, (30870.0 + 48510) / 44100};
  const std::int64_t total = samples[0] + samples[1] + samples[2];
  for (const char* out : {"album.mp4", "album.mkv"}) {
    const auto r =
        runTrevo({"render", (dir / "01.flac").string(), (dir / "02.flac").string(), (dir / "03 coda.flac").string(),
                  "-o", (dir / out).string(), "--size", "64x36", "--quiet", "--text", "{title}"},
                 dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const auto streams = trevo::test::probeStreams(dir / out);
    const auto video = std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.video; });
    ASSERT_NE(video, streams.end());
    EXPECT_EQ(video->packets, trevo::frameCount(total, trevo::FrameRate{30, 1})) << out;
    const Chapters c = readChapters(dir / out);
    ASSERT_EQ(c.starts.size(), 3u) << out;
    EXPECT_EQ(c.titles, (std::vector<std::string>{"Ouverture", "Zweite", "03 coda"})) << out;
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(c.starts[i], joins[i], 1e-3) << out << " chapter " << i;
    // Matroska counts the encoder's priming and last frame whole: two AAC
    // frames at most.
    EXPECT_NEAR(c.audioSeconds, static_cast<double>(total) / 44100, 2048.0 / 44100 + 1e-3) << out;
  }
}

// The text and the cover follow the track playing: two albums whose second
// tracks differ only in their title (or their picture) give the same
// frames up to the join and different ones from its first frame on. The
// audio is the same and --gain 0 makes the light the same too.
TEST(Album, TheTextAndTheCoverFollowTheTrackPlaying)
{
  ScratchFolder dir;
  picture(dir / "a.png", "48x48", "testsrc");
  picture(dir / "b.png", "48x48", "mandelbrot");
  const auto track = [&](const std::string& name, double seconds, const std::string& title, const std::string& cover) {
    std::vector<std::string> extra{"-metadata", "title=" + title};
    if (!cover.empty()) {
      extra.insert(extra.begin(), {"-i", (dir / cover).string(), "-map", "0", "-map", "1", "-c:v", "png",
                                   "-disposition:v", "attached_pic"});
    }
    makeAudio(dir / name, kChord + std::to_string(seconds), extra);
  };
  track("first.flac", 0.5, "First", "a.png");
  track("second.flac", 0.2, "Second", "a.png");
  track("retitled.flac", 0.2, "First", "a.png");
  track("repictured.flac", 0.2, "Second", "b.png");
  const auto render = [&](const std::string& second, const std::vector<std::string>& layers) {
    std::vector<std::string> a{"render",
                               (dir / "first.flac").string(),
                               (dir / (second + ".flac")).string(),
                               "-o",
                               (dir / (second + "%02d.png")).string(),
                               "--size",
                               "160x90",
                               "--gain",
                               "0",
                               "--quiet"};
    a.insert(a.end(), layers.begin(), layers.end());
    const auto r = runTrevo(a, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
  };
  const std::vector<std::string> layers{"--text", "{title}", "--background", "cover"};
  for (const char* second : {"second", "retitled", "repictured"}) render(second, layers);
  // The join is at 0.5 s: frame 15 at 30 fps is the second track's first.
  for (const char* other : {"retitled", "repictured"}) {
    const std::string o = other;
    EXPECT_EQ(png(dir / "second14.png").rgb, png(dir / (o + "14.png")).rgb) << other;
    EXPECT_NE(png(dir / "second15.png").rgb, png(dir / (o + "15.png")).rgb) << other;
    EXPECT_NE(png(dir / "second20.png").rgb, png(dir / (o + "20.png")).rgb) << other;
  }
}

// The text's mistakes are one warning each, in trevo's words alone (no
// library's own message), and the snapshot is still made.
struct TextRun {
  const char* label;
  std::vector<std::string> args;  // after "snapshot tone.wav --at 0.2 -o shot.png"
  std::vector<std::string> says;  // a word of each warning line, in order
};

void PrintTo(const TextRun& r, std::ostream* os)
{
  *os << r.label;
}

class TextWarnings : public testing::TestWithParam<TextRun> {};

TEST_P(TextWarnings, AreOneLineEach)
{
  ScratchFolder dir;
  makeAudio(dir / "tone.wav", kChord + "0.4");
  std::vector<std::string> args{"snapshot", (dir / "tone.wav").string(), "--at",   "0.2",
                                "-o",       (dir / "shot.png").string(), "--size", "320x180"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  const auto r = runTrevo(args, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = r.err.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(r.err.substr(at, end - at));
  ASSERT_EQ(lines.size(), GetParam().says.size() + 1) << r.err;
  for (std::size_t i = 0; i < GetParam().says.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("trevo: warning: ", 0), 0u) << lines[i];
    EXPECT_NE(lines[i].find(GetParam().says[i]), std::string::npos) << lines[i];
  }
  EXPECT_NE(lines.back().find("wrote"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(dir / "shot.png"));
}

const TextRun kTextRuns[] = {
    {"NotUtf8", {"--text", "caf\xE9 \xFF"}, {}},
    {"FontNotInstalled", {"--text", "x", "--font", "No Such Font"}, {"No Such Font"}},
    {"UnknownPlaceholder", {"--text", "{artst} - {title}"}, {"{artst}"}},
    {"UnclosedBrace", {"--text", "{artist"}, {"brace"}},
    {"UnopenedBrace", {"--text", "artist}"}, {"brace"}},
    {"TooMuchText", {"--text", std::string(5000, 'x'), "--text-size", "0.3"}, {"cut short"}},
    {"FontWithoutText", {"--font", "DejaVu Serif", "--text-position", "top"}, {"--font", "--text-position"}},
    {"DimWithoutPicture",
     {"--background-dim", "0.5", "--background-fit", "blur"},
     {"--background-fit", "--background-dim"}},
};

INSTANTIATE_TEST_SUITE_P(Text, TextWarnings, testing::ValuesIn(kTextRuns),
                         [](const testing::TestParamInfo<TextRun>& p) { return p.param.label; });

// A snapshot takes the tag options of a render, so that a title's text is
// previewed as the video will show it: --title over an untagged file draws
// what the file's own title tag draws.
TEST(SnapshotTags, TheTextShowsTheTagsGiven)
{
  ScratchFolder dir;
  makeAudio(dir / "plain.wav", kChord + "0.4");
  makeAudio(dir / "tagged.wav", kChord + "0.4", {"-metadata", "title=Frontiers", "-metadata", "artist=Ana Lua"});
  const auto shot = [&](const std::string& input, const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"snapshot", (dir / input).string(), "--at",   "0.2",
                                  "-o",       (dir / name).string(),  "--size", "320x180",
                                  "--text",   "{artist} – {title}"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = runTrevo(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return png(dir / name).rgb;
  };
  const auto fromFile = shot("tagged.wav", "file.png", {});
  EXPECT_EQ(shot("plain.wav", "options.png", {"--title", "Frontiers", "--artist", "Ana Lua"}), fromFile);
  EXPECT_EQ(shot("plain.wav", "metadata.png", {"--metadata", "title=Frontiers", "--metadata", "artist=Ana Lua"}),
            fromFile);
  EXPECT_NE(shot("plain.wav", "none.png", {}), fromFile);
}

// A 16-bit stereo WAV of n samples of a quiet tone, written directly: many
// of them are made, and ffmpeg would take a process each.
void writeWav(const fs::path& file, int n, int hz)
{
  std::string bytes;
  const auto u32 = [&](std::uint32_t v) {
    for (int s = 0; s < 32; s += 8) bytes += static_cast<char>((v >> s) & 0xFF);
  };
  const auto u16 = [&](std::uint32_t v) {
    bytes += static_cast<char>(v & 0xFF);
    bytes += static_cast<char>((v >> 8) & 0xFF);
  };
  const auto data = static_cast<std::uint32_t>(n * 4);
  bytes += "RIFF";
  u32(36 + data);
  bytes += "WAVEfmt ";
  u32(16);
  u16(1);
  u16(2);
  u32(44100);
  u32(44100 * 4);
  u16(4);
  u16(16);
  bytes += "data";
  u32(data);
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<std::uint32_t>(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * hz * i / 44100.0)));
    u16(v);
    u16(v);
  }
  std::ofstream(file, std::ios::binary) << bytes;
}

// An album holds one track open at a time: more tracks than the program
// may hold files open play as one video, with their cover and text.
TEST(Album, HoldsOneTrackOpenAtATime)
{
  ScratchFolder dir;
  std::vector<std::string> args{"render", "-o",     (dir / "album.mp4").string(), "--size", "64x36", "--quiet",
                                "--text", "{title}"};
  constexpr int kTracks = 60;
  for (int i = 0; i < kTracks; ++i) {
    const fs::path track = dir / ("track" + std::to_string(i) + ".wav");
    writeWav(track, 2205, 200 + 10 * i);
    args.push_back(track.string());
  }
  trevo::test::Streams few;
  few.openFiles = 40;
  const auto r = trevo::test::waitTrevo(trevo::test::startTrevo(args, dir.path(), few), dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const auto streams = trevo::test::probeStreams(dir / "album.mp4");
  const auto video = std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.video; });
  ASSERT_NE(video, streams.end());
  // 60 x 0.05 s at 30 frames a second.
  EXPECT_EQ(video->packets, 90);
}

// --each renders every input alone, named after it; a bad one among them is
// reported and skipped, the others are made, and the status says one failed.
TEST(Each, GoesOnPastABadInput)
{
  ScratchFolder dir;
  makeAudio(dir / "one.wav", kChord + "0.5");
  makeAudio(dir / "three.wav", kChord + "0.3");
  std::ofstream(dir / "two.wav") << "not a sound file at all";
  // Run inside the folder: the videos go beside it, named after the inputs.
  trevo::test::Streams inFolder;
  inFolder.workingFolder = dir.path();
  const auto r = trevo::test::waitTrevo(
      trevo::test::startTrevo({"render", "--each", "one.wav", "two.wav", "three.wav", "--size", "64x36"}, dir.path(),
                              inFolder),
      dir.path());
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("two.wav"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("(skipped)"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("1 of 3 inputs failed"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "two.mp4"));
  for (const auto& [name, frames] : {std::pair{"one.mp4", 15}, {"three.mp4", 9}}) {
    ASSERT_TRUE(fs::exists(dir / name)) << name << "\n" << r.err;
    const auto streams = trevo::test::probeStreams(dir / name);
    const auto video = std::find_if(streams.begin(), streams.end(), [](const auto& s) { return s.video; });
    ASSERT_NE(video, streams.end());
    EXPECT_EQ(video->packets, frames) << name;
  }
}

}  // namespace
