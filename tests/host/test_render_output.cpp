// What the trevo program writes, read back with libavformat: frame counts
// and durations, every container's streams and pictures, PNG frames against
// snapshots, audio/video sync, trails, Ctrl-C and damaged input, and the
// sound track as the input had it (rate, channels, tags, the stream chosen).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "host/audio/audio_record.h"
#include "host/audio/auto_gain.h"
#include "host/audio/loudness.h"
#include "host/common/fnv1a.h"
#include "host/common/frame_timing.h"
#include "host/common/option_values.h"
#include "host/pixels/yuv420.h"
#include "tests/host/golden_inputs.h"
#include "tests/host/test_audio_fixtures.h"
#include "tests/host/trevo_harness.h"

namespace fs = std::filesystem;
using trevo::test::ScratchFolder;

namespace {

// One AAC or Opus frame, the most an encoder's padding may add or lose.
constexpr double kAudioSlack = 1024.0 / 44100 + 1e-3;

const std::vector<std::string> kSmall{"--size", "64x36", "--quiet"};

std::vector<std::string> args(std::vector<std::string> head, const std::vector<std::string>& tail = kSmall)
{
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

void tone(const fs::path& file, double seconds)
{
  // A chord, so that the spectrum and the waveform both move.
  trevo::test::makeAudio(file,
                         "aevalsrc=exprs=0.4*sin(2*PI*220*t)+0.3*sin(2*PI*330*t)+0.2*sin(2*PI*1760*t):s=44100:d=" +
                             std::to_string(seconds));
}

void expectSucceeded(const trevo::test::RunResult& r)
{
  ASSERT_EQ(r.status, 0) << r.err;
}

const trevo::test::StreamInfo* find(const std::vector<trevo::test::StreamInfo>& streams, bool video)
{
  for (const auto& s : streams) {
    if (s.video == video) return &s;
  }
  return nullptr;
}

struct Timing {
  const char* label;
  double seconds;  // of the input
  const char* fps;
  std::int64_t num, den;
  std::int64_t frames;  // expected
  std::vector<std::string> extra = {};
  double shown = 0;  // seconds of audio in the output; 0: all of the input
};

void PrintTo(const Timing& t, std::ostream* os)
{
  *os << t.label;
}

class FrameCount : public testing::TestWithParam<Timing> {};

// Frame n shows time n * den / num, so a track of d seconds has
// ceil(d * num / den) frames and the video lasts exactly that many frames.
TEST_P(FrameCount, FollowsTheAudioDurationExactly)
{
  const Timing& t = GetParam();
  ScratchFolder dir;
  tone(dir / "in.wav", t.seconds);
  std::vector<std::string> a{
      "render", (dir / "in.wav").string(), "-o", (dir / "out.mp4").string(), "--fps", t.fps, "--preset", "ultrafast"};
  a.insert(a.end(), t.extra.begin(), t.extra.end());
  expectSucceeded(trevo::test::runTrevo(args(a), dir.path()));

  const auto streams = trevo::test::probeStreams(dir / "out.mp4");
  const auto* video = find(streams, true);
  const auto* audio = find(streams, false);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->packets, t.frames);
  EXPECT_EQ(video->num * t.den, video->den * t.num) << video->num << "/" << video->den;
  EXPECT_NEAR(video->seconds, static_cast<double>(t.frames * t.den) / static_cast<double>(t.num), 1e-6);
  EXPECT_NEAR(audio->seconds, t.shown > 0 ? t.shown : t.seconds, kAudioSlack);
}

INSTANTIATE_TEST_SUITE_P(
    Durations, FrameCount,
    testing::Values(Timing{"OneSecondAt30", 1, "30", 30, 1, 30},
                    Timing{"OneSecondAtNtsc", 1, "30000/1001", 30000, 1001, 30},
                    Timing{"TwoAndAHalfAt30", 2.5, "30", 30, 1, 75},
                    Timing{"TwoAndAHalfAtNtsc", 2.5, "30000/1001", 30000, 1001, 75},
                    Timing{"SixtyOneAt30", 61, "30", 30, 1, 1830},
                    Timing{"SixtyOneAtNtsc", 61, "30000/1001", 30000, 1001, 1829},
                    Timing{"StartAndDuration", 61, "30", 30, 1, 75, {"--start", "10", "--duration", "2.5"}, 2.5},
                    Timing{"DurationPastTheEnd", 2.5, "30", 30, 1, 45, {"--start", "1", "--duration", "9"}, 1.5}),
    [](const testing::TestParamInfo<Timing>& p) { return p.param.label; });

struct Container {
  const char* label;
  const char* file;
  const char* videoCodec;
  const char* audioCodec;
  const char* preset;
};

void PrintTo(const Container& c, std::ostream* os)
{
  *os << c.label;
}

class Containers : public testing::TestWithParam<Container> {};

TEST_P(Containers, HoldTheStreamsSizeRateAndPictures)
{
  const Container& c = GetParam();
  ScratchFolder dir;
  tone(dir / "in.wav", 1);
  // -y must replace what is there.
  std::ofstream(dir / c.file) << "an older file";
  expectSucceeded(trevo::test::runTrevo(
      args({"render", (dir / "in.wav").string(), "-o", (dir / c.file).string(), "-y", "--preset", c.preset}),
      dir.path()));
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"in.wav", c.file})) << "temporary files left";

  const auto streams = trevo::test::probeStreams(dir / c.file);
  ASSERT_EQ(streams.size(), 2u);
  const auto* video = find(streams, true);
  const auto* audio = find(streams, false);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_EQ(video->codec, c.videoCodec);
  EXPECT_EQ(video->width, 64);
  EXPECT_EQ(video->height, 36);
  EXPECT_EQ(video->num, 30 * video->den);
  EXPECT_EQ(audio->codec, c.audioCodec);
  EXPECT_EQ(audio->channels, 1);  // the input's one channel, as it was

  const auto pictures = trevo::test::decodePictures(dir / c.file);
  ASSERT_EQ(pictures.size(), 30u);
  for (std::size_t n = 0; n < pictures.size(); ++n) {
    EXPECT_EQ(pictures[n].width, 64);
    EXPECT_GT(pictures[n].brightest(), 64) << "frame " << n << " is black";
  }
}

INSTANTIATE_TEST_SUITE_P(Outputs, Containers,
                         testing::Values(Container{"Mp4", "out.mp4", "h264", "aac", "ultrafast"},
                                         Container{"Matroska", "out.mkv", "h264", "aac", "ultrafast"},
                                         Container{"WebM", "out.webm", "vp9", "opus", "8"}),
                         [](const testing::TestParamInfo<Container>& p) { return p.param.label; });

// The sound track and tags as the output holds them, read with libavformat.
struct HeardSound {
  int rate = 0;
  int channels = 0;
  double seconds = 0;
  std::map<std::string, std::string> tags;
};

HeardSound readSound(const fs::path& file)
{
  HeardSound heard;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return heard;
  avformat_find_stream_info(format, nullptr);
  for (const AVDictionaryEntry* e = nullptr; (e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX));) {
    // Matroska stores tag names in capitals.
    std::string key = e->key;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    heard.tags[key] = e->value;
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* p = format->streams[i]->codecpar;
    if (p->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    heard.rate = p->sample_rate;
    heard.channels = p->ch_layout.nb_channels;
  }
  if (format->duration > 0) heard.seconds = static_cast<double>(format->duration) / AV_TIME_BASE;
  avformat_close_input(&format);
  return heard;
}

// The loudest sample of the output's sound, in dB, from ffmpeg's volumedetect.
double maxVolume(const fs::path& file)
{
  const std::string command =
      std::string(TREVO_FFMPEG) + " -v info -nostdin -i '" + file.string() + "' -af volumedetect -f null - 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return 0;
  std::string out;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
  pclose(pipe);
  const auto at = out.find("max_volume:");
  return at == std::string::npos ? 0 : std::stod(out.substr(at + 11));
}

struct SoundCase {
  const char* label;
  const char* file;
  int rate;
  const char* note;  // what stderr must say about the change; "" for none
};

void PrintTo(const SoundCase& c, std::ostream* os)
{
  *os << c.label;
}

class SoundTrackKept : public testing::TestWithParam<SoundCase> {};

// A 96 kHz 5.1 FLAC with every copied tag: the rate and the six channels
// stay where the codec carries them, the tags come along, and the options
// set over them.
TEST_P(SoundTrackKept, RateChannelsAndTagsOfA96kHz51Input)
{
  const SoundCase& c = GetParam();
  ScratchFolder dir;
  trevo::test::makeAudio(
      dir / "in.flac",
      "aevalsrc=exprs=0.3*sin(2*PI*220*t)|0.3*sin(2*PI*330*t)|0.3*sin(2*PI*440*t)|"
      "0.3*sin(2*PI*55*t)|0.3*sin(2*PI*550*t)|0.3*sin(2*PI*660*t):c=5.1:s=96000:d=1",
      {"-metadata", "title=Night Drive", "-metadata", "artist=The Orbits", "-metadata", "album=Spirals", "-metadata",
       "date=1999", "-metadata", "track=3", "-metadata", "genre=Electronic", "-metadata", "comment=for the tests"});
  // Without --quiet, which leaves the notes out.
  const auto result = trevo::test::runTrevo({"render", (dir / "in.flac").string(), "-o", (dir / c.file).string(),
                                             "--size", "64x36", "--artist", "Trevo", "--metadata", "comment="},
                                            dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  if (*c.note == '\0') {
    EXPECT_EQ(result.err.find("sound track"), std::string::npos) << result.err;
  } else {
    EXPECT_NE(result.err.find("trevo: warning: sound track: " + std::string(c.note)), std::string::npos) << result.err;
  }
  const HeardSound heard = readSound(dir / c.file);
  EXPECT_EQ(heard.rate, c.rate);
  EXPECT_EQ(heard.channels, 6);
  EXPECT_NEAR(heard.seconds, 1.0, 0.1);
  const std::map<std::string, std::string> expected = {{"title", "Night Drive"}, {"artist", "Trevo"},
                                                       {"album", "Spirals"},     {"date", "1999"},
                                                       {"track", "3"},           {"genre", "Electronic"}};
  for (const auto& [key, value] : expected) {
    const auto it = heard.tags.find(key);
    ASSERT_NE(it, heard.tags.end()) << key << " missing from " << c.file;
    EXPECT_EQ(it->second, value) << key;
  }
  EXPECT_EQ(heard.tags.count("comment"), 0u) << "an empty --metadata value drops the tag";
}

INSTANTIATE_TEST_SUITE_P(Outputs, SoundTrackKept,
                         testing::Values(SoundCase{"Mp4", "out.mp4", 96000, ""},
                                         SoundCase{"Matroska", "out.mkv", 96000, ""},
                                         SoundCase{"WebM", "out.webm", 48000, "96000 Hz resampled to 48000 Hz"}),
                         [](const testing::TestParamInfo<SoundCase>& p) { return p.param.label; });

// Two audio streams, the first silent: --audio-stream picks the one that is
// heard (and drawn).
TEST(SoundTrackStream, AudioStreamPicksTheStreamHeard)
{
  ScratchFolder dir;
  trevo::test::makeAudio(dir / "two.mkv", "anullsrc=r=44100:cl=stereo",
                         {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100", "-map", "0:a", "-map", "1:a",
                          "-t", "1", "-c:a", "flac"});
  for (const auto& [stream, loud] : {std::pair{"0", false}, {"1", true}}) {
    const fs::path out = dir / (std::string("from") + stream + ".mkv");
    const auto result = trevo::test::runTrevo(
        args({"render", (dir / "two.mkv").string(), "-o", out.string(), "--audio-stream", stream}), dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const double peak = maxVolume(out);
    if (loud) {
      EXPECT_GT(peak, -30) << "stream " << stream;  // the sine source is at -18 dB
    } else {
      EXPECT_LT(peak, -60) << "stream " << stream;
    }
  }
}

// A late start seeks the sound track's own decoder: what is heard begins at
// the start, not before it or a seek's length after it.
TEST(SoundTrackStart, ALateStartHearsFromThereOn)
{
  ScratchFolder dir;
  // A tone from 3.0 s to 3.5 s, silence around it.
  trevo::test::makeAudio(dir / "marker.flac", "aevalsrc=exprs=0.5*sin(2*PI*440*t)*between(t\\,3\\,3.5):s=48000:d=8");
  struct Case {
    const char* start;
    const char* duration;
    bool loud;
  };
  for (const Case& c : {Case{"3.05", "0.4", true}, Case{"3.55", "1", false}, Case{"2.4", "0.55", false},
                        Case{"0:02.4", "0.65", true}}) {
    const fs::path out = dir / "part.mkv";
    const auto result = trevo::test::runTrevo(args({"render", (dir / "marker.flac").string(), "-o", out.string(), "-y",
                                                    "--start", c.start, "--duration", c.duration}),
                                              dir.path());
    ASSERT_EQ(result.status, 0) << result.err;
    const double peak = maxVolume(out);
    if (c.loud) {
      EXPECT_GT(peak, -12) << "--start " << c.start << " --duration " << c.duration;
    } else {
      EXPECT_LT(peak, -40) << "--start " << c.start << " --duration " << c.duration;
    }
  }
}

std::string frameName(int n)
{
  char name[32];
  std::snprintf(name, sizeof name, "f%03d.png", n);
  return name;
}

// A render to PNG frames, the frames read back in order.
std::vector<trevo::test::Picture> renderFrames(const ScratchFolder& dir, const std::string& input,
                                               const std::string& name, std::vector<std::string> extra = {})
{
  fs::create_directory(dir / name);
  auto a = args({"render", (dir / input).string(), "-o", (dir / name / "f%03d.png").string()});
  a.insert(a.end(), extra.begin(), extra.end());
  const auto result = trevo::test::runTrevo(a, dir.path());
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<trevo::test::Picture> frames;
  for (int n = 0; fs::exists(dir / name / frameName(n)); ++n) {
    auto pictures = trevo::test::decodePictures(dir / name / frameName(n));
    EXPECT_EQ(pictures.size(), 1u) << frameName(n);
    if (!pictures.empty()) frames.push_back(std::move(pictures.front()));
  }
  return frames;
}

TEST(PngOutput, SequenceIsNumberedFromZeroAndSnapshotsMatchIt)
{
  ScratchFolder dir;
  tone(dir / "in.wav", 1);
  const auto frames = renderFrames(dir, "in.wav", "seq");
  ASSERT_EQ(frames.size(), 30u);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir / "seq")) ++files;
  EXPECT_EQ(files, 30u) << "temporary or extra files in the sequence folder";
  for (const auto& f : frames) EXPECT_GT(f.brightest(), 64);

  // Frame 15 shows 0.5 s to 0.5333 s; a snapshot anywhere in it is that frame.
  for (const char* at : {"0.5", "0.52"}) {
    const auto shot = dir / (std::string("shot") + at + ".png");
    expectSucceeded(trevo::test::runTrevo(
        args({"snapshot", (dir / "in.wav").string(), "--at", at, "-o", shot.string()}), dir.path()));
    const auto pictures = trevo::test::decodePictures(shot);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0].rgb, frames[15].rgb) << "snapshot at " << at;
    EXPECT_NE(pictures[0].rgb, frames[14].rgb);
  }
}

// The uncompressed YUV4MPEG2 output holds what the encoders are given: each
// frame the plain conversion of the frame the PNG sequence shows, byte for
// byte, so the fast converter the program runs is checked end to end.
TEST(Y4mOutput, HoldsEveryFrameAsConvertedFromItsPngFrame)
{
  ScratchFolder dir;
  tone(dir / "in.wav", 1);
  const auto frames = renderFrames(dir, "in.wav", "seq");
  ASSERT_EQ(frames.size(), 30u);
  expectSucceeded(
      trevo::test::runTrevo(args({"render", (dir / "in.wav").string(), "-o", (dir / "f.y4m").string()}), dir.path()));

  std::ifstream in(dir / "f.y4m", std::ios::binary);
  std::string header;
  std::getline(in, header);
  EXPECT_EQ(header.rfind("YUV4MPEG2 W64 H36 F30:1 ", 0), 0u) << header;
  EXPECT_NE(header.find(" C420jpeg"), std::string::npos) << header << ": chroma not tagged as centred";
  EXPECT_NE(header.find(" XCOLORRANGE=LIMITED"), std::string::npos) << header;

  constexpr int kWidth = 64, kHeight = 36, kLuma = kWidth * kHeight;
  std::vector<std::uint32_t> pixels(kLuma);
  std::vector<std::uint8_t> expected(kLuma * 3 / 2), got(expected.size());
  for (std::size_t n = 0; n < frames.size(); ++n) {
    std::string tag;
    std::getline(in, tag);
    ASSERT_EQ(tag, "FRAME") << "frame " << n;
    in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
    ASSERT_TRUE(in) << "frame " << n << " is short";
    const auto& rgb = frames[n].rgb;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = static_cast<std::uint32_t>(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    }
    trevo::convertToYuv420Reference(
        trevo::Bgr0Image{pixels.data(), kWidth, kHeight, kWidth},
        trevo::Yuv420Planes{expected.data(), expected.data() + kLuma, expected.data() + kLuma * 5 / 4, kWidth,
                            kWidth / 2, kWidth / 2});
    ASSERT_EQ(got, expected) << "frame " << n;
  }
  EXPECT_EQ(in.peek(), EOF) << "more than 30 frames";
}

// A click that starts at exactly 2.000 s in silence first reaches the audio
// record of frame 60 at 30 fps, so the pictures must agree with pure silence
// up to frame 59 and differ from frame 60. The click is a 10 ms burst: the
// module hardly reacts to a single sample, whose spectrum is flat and faint.
TEST(AvSync, ClickAtTwoSecondsFirstShowsInFrameSixty)
{
  ScratchFolder dir;
  trevo::test::makeAudio(dir / "silence.wav", "anullsrc=r=44100:cl=mono", {"-t", "3"});
  trevo::test::makeAudio(dir / "click.wav",
                         "aevalsrc=exprs=if(between(n\\,88200\\,88640)\\,0.9*sin(n)\\,0):s=44100:d=3");
  const auto quiet = renderFrames(dir, "silence.wav", "silence");
  const auto click = renderFrames(dir, "click.wav", "click");
  ASSERT_EQ(quiet.size(), 90u);
  ASSERT_EQ(click.size(), 90u);
  for (std::size_t n = 0; n < 60; ++n) ASSERT_EQ(click[n].rgb, quiet[n].rgb) << "frame " << n << " saw the click early";
  EXPECT_NE(click[60].rgb, quiet[60].rgb);
}

// The module only adds light, so a buffer that keeps a faded copy of the
// last frame can only be brighter than one cleared to black.
TEST(Background, TrailsKeepFadedLightUnderTheNewFrame)
{
  ScratchFolder dir;
  tone(dir / "in.wav", 1);
  const auto black = renderFrames(dir, "in.wav", "black");
  const auto trails = renderFrames(dir, "in.wav", "trails", {"--trails", "0.9"});
  ASSERT_EQ(black.size(), 30u);
  ASSERT_EQ(trails.size(), 30u);
  EXPECT_EQ(trails[0].rgb, black[0].rgb) << "the first frame starts from black either way";
  long long extra = 0;
  for (std::size_t n = 1; n < black.size(); ++n) {
    for (std::size_t i = 0; i < black[n].rgb.size(); ++i) {
      ASSERT_GE(trails[n].rgb[i], black[n].rgb[i]) << "frame " << n << " byte " << i;
      extra += trails[n].rgb[i] - black[n].rgb[i];
    }
  }
  EXPECT_GT(extra, 0);
}

TEST(Interrupt, CtrlCRemovesTheUnfinishedOutput)
{
  ScratchFolder dir;
  tone(dir / "in.wav", 61);
  const pid_t pid = trevo::test::startTrevo(
      {"render", (dir / "in.wav").string(), "-o", (dir / "out.mp4").string(), "--size", "1280x720"}, dir.path());
  // Wait for the temporary output, so that the signal lands mid-render.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (dir.list().size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(pid, SIGINT);
  const auto result = trevo::test::waitTrevo(pid, dir.path());
  EXPECT_EQ(result.status, 128 + SIGINT) << result.err;
  EXPECT_NE(result.err.find("interrupted"), std::string::npos) << result.err;
  EXPECT_EQ(dir.list(), std::vector<std::string>{"in.wav"});
}

// A file that breaks off is rendered as far as it decodes, with one warning.
TEST(DamagedInput, TruncatedFileRendersWhatDecodesAndWarnsOnce)
{
  ScratchFolder dir;
  trevo::test::makeAudio(dir / "full.mp3", "sine=frequency=440:duration=3", {"-ar", "44100"});
  {
    std::ifstream in(dir / "full.mp3", std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    std::ofstream(dir / "cut.mp3", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  const auto result = trevo::test::runTrevo(
      args({"render", (dir / "cut.mp3").string(), "-o", (dir / "out.mp4").string(), "--preset", "ultrafast"}),
      dir.path());
  expectSucceeded(result);
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_NE(result.err.find("warning"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("cut.mp3"), std::string::npos) << result.err;
  const auto streams = trevo::test::probeStreams(dir / "out.mp4");
  const auto* video = find(streams, true);
  ASSERT_NE(video, nullptr);
  EXPECT_GT(video->packets, 20);
  EXPECT_LT(video->packets, 80);
}

// The README's first command: no input renders the built-in demo.
TEST(Demo, RendersWithItsSoundWhenNoInputIsGiven)
{
  ScratchFolder dir;
  expectSucceeded(
      trevo::test::runTrevo(args({"render", "-o", (dir / "demo.mp4").string(), "--preset", "ultrafast"}), dir.path()));
  const auto streams = trevo::test::probeStreams(dir / "demo.mp4");
  const auto* video = find(streams, true);
  const auto* audio = find(streams, false);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(audio, nullptr);
  EXPECT_GT(video->seconds, 15);
  EXPECT_LT(video->seconds, 25);
  EXPECT_NEAR(audio->seconds, video->seconds, 1.0 / 30 + kAudioSlack);
}

// The whole program draws the frames it drew before decoding streamed: the
// RGB of every PNG frame, hashed, against golden_records.txt.
struct GoldenFrames {
  const char* name;
  const char* input;  // "" for the demo
  std::vector<std::string> options;
};

class ProgramFrames : public testing::TestWithParam<GoldenFrames> {};

TEST_P(ProgramFrames, EqualTheGoldenHashes)
{
  const GoldenFrames& c = GetParam();
  std::map<std::string, std::pair<std::size_t, std::string>> golden;
  std::ifstream in(TEST_GOLDEN_RECORDS);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, name, options, hash;
    std::size_t frames = 0;
    if (words >> kind >> name >> options >> frames >> hash && kind == "frames") golden[name] = {frames, hash};
  }
  ASSERT_EQ(golden.count(c.name), 1u) << c.name;

  const ScratchFolder dir;
  std::string input = "demo-has-no-file";
  if (std::string(c.input) == "tone") trevo::testing::writeGoldenTone(dir / (input = "tone.wav"));
  if (std::string(c.input) == "noise48k") trevo::testing::writeGoldenNoise48k(dir / (input = "noise48k.wav"));
  // The hashes are of the fixed scaling that the records had before the
  // automatic gain: --gain 1 must still draw them.
  std::vector<std::string> tail = {"--size", "160x120", "--quiet", "--gain", "1"};
  tail.insert(tail.end(), c.options.begin(), c.options.end());
  std::vector<std::string> head = {"render", "-o", (dir / "f%03d.png").string()};
  if (!std::string(c.input).empty()) head.push_back((dir / input).string());
  const auto result = trevo::test::runTrevo(args(head, tail), dir.path());
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<trevo::test::Picture> frames;
  for (int n = 0; fs::exists(dir / frameName(n)); ++n)
    frames.push_back(trevo::test::decodePictures(dir / frameName(n)).at(0));
  trevo::Fnv1a64 hash;
  for (const auto& frame : frames) hash.addBytes(frame.rgb);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash.value()));
  EXPECT_EQ(frames.size(), golden[c.name].first);
  EXPECT_EQ(std::string(hex), golden[c.name].second);
}

INSTANTIATE_TEST_SUITE_P(Inputs, ProgramFrames,
                         testing::Values(GoldenFrames{"tone", "tone", {"--trails", "0.9"}},
                                         GoldenFrames{"noise48k", "noise48k", {}},
                                         GoldenFrames{"demo", "", {"--duration", "3"}}),
                         [](const testing::TestParamInfo<GoldenFrames>& p) { return std::string(p.param.name); });

// --records writes the records that the module got, 1,540 bytes a frame:
// with --gain 1, the golden records of the fixed scaling, bit for bit; with
// auto (the track gain of the file) and follow, the records that a
// free-standing FrameGain and the record builder make from the same samples.
TEST(Records, AreWhatTheModuleGot)
{
  const ScratchFolder dir;
  trevo::testing::writeGoldenTone(dir / "tone.wav");
  const auto readRecords = [&](const std::string& gain) {
    const fs::path file = dir / ("gain-" + gain + ".rec");
    expectSucceeded(trevo::test::runTrevo(
        args({"render", (dir / "tone.wav").string(), "-o", (dir / ("gain-" + gain + ".mp4")).string(), "--preset",
              "ultrafast", "--gain", gain, "--records", file.string()}),
        dir.path()));
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };

  const std::string fixed = readRecords("1");
  ASSERT_EQ(fixed.size(), 90 * sizeof(AudioFrame));
  trevo::Fnv1a64 hash;
  hash.addBytes({reinterpret_cast<const std::uint8_t*>(fixed.data()), fixed.size()});
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash.value()));
  EXPECT_EQ(std::string(hex), "498a38da9a4142a5") << "the golden records of tone at 30/1 (golden_records.txt)";

  const trevo::AudioTrack track = trevo::testing::decodeWhole(dir / "tone.wav", {});
  std::string automatic;
  for (const char* mode : {"auto", "follow"}) {
    SCOPED_TRACE(mode);
    const std::string got = readRecords(mode);
    ASSERT_EQ(got.size(), fixed.size());
    const trevo::GainMode gainMode = trevo::parseGainMode(mode);
    trevo::FrameGain gain(gainMode, trevo::trackGainInMemory(gainMode, track.left, track.right), 1.0 / 30);
    trevo::AudioRecordBuilder builder;
    for (std::int64_t n = 0; n < 90; ++n) {
      const std::int64_t from = trevo::frameStartSample(n, {30, 1});
      const auto l = trevo::recordSamples(track.left, from), r = trevo::recordSamples(track.right, from);
      AudioFrame want{};
      builder.build(l, r, gain.next(l, r), want);
      ASSERT_EQ(got.compare(static_cast<std::size_t>(n) * sizeof want, sizeof want,
                            reinterpret_cast<const char*>(&want), sizeof want),
                0)
          << "frame " << n;
    }
    if (automatic.empty()) automatic = got;
  }
  EXPECT_NE(automatic, fixed);
}

// The records trevo render gives the module for a file under a gain.
std::vector<AudioFrame> renderedRecords(const ScratchFolder& dir, const fs::path& input, const std::string& gain,
                                        std::string* err = nullptr)
{
  const fs::path file = dir / (input.stem().string() + "-" + gain + ".rec");
  std::vector<std::string> a = args({"render", input.string(), "-o", (dir / (input.stem().string() + ".y4m")).string(),
                                     "-y", "--gain", gain, "--records", file.string()});
  if (err) a.push_back("--timings");
  const auto result = trevo::test::runTrevo(a, dir.path());
  expectSucceeded(result);
  if (err) *err = result.err;
  std::ifstream in(file, std::ios::binary);
  std::vector<AudioFrame> records;
  for (AudioFrame r{}; in.read(reinterpret_cast<char*>(&r), sizeof r);) records.push_back(r);
  return records;
}

// The RMS of frames' record samples, both channels, in dB of full scale.
double recordLevel(const std::vector<AudioFrame>& records, std::size_t from, std::size_t to)
{
  double sum = 0;
  std::size_t count = 0;
  for (std::size_t n = from; n < to; ++n) {
    for (const auto& channel : records[n].samples) {
      for (const std::int8_t v : channel) sum += static_cast<double>(v) * v;
      count += std::size(channel);
    }
  }
  return 10 * std::log10(sum / static_cast<double>(count) / (127.0 * 127.0));
}

// A loud master of the step fixture and the same 20 dB quieter, as float
// WAVs; returns the loud one.
trevo::AudioTrack writeMasters(const fs::path& loudFile, const fs::path& quietFile, double seconds)
{
  const trevo::AudioTrack loud = trevo::testing::stepFixture(seconds, -18);
  trevo::AudioTrack quiet = loud;
  for (float& x : quiet.left) x *= 0.1f;
  for (float& x : quiet.right) x *= 0.1f;
  trevo::testing::writeFloatWav(loudFile, loud);
  trevo::testing::writeFloatWav(quietFile, quiet);
  return loud;
}

// Two records alike but for the 8-bit rounding: every sample and band at
// most 1 apart.
testing::AssertionResult alike(const AudioFrame& a, const AudioFrame& b)
{
  for (int c = 0; c < 2; ++c) {
    for (int i = 0; i < trevo::kRecordSamples; ++i) {
      if (std::abs(a.samples[c][i] - b.samples[c][i]) > 1)
        return testing::AssertionFailure() << "sample " << i << " of channel " << c;
    }
    for (int i = 0; i < 256; ++i) {
      if (std::abs(a.bands[c][i] - b.bands[c][i]) > 1)
        return testing::AssertionFailure() << "band " << i << " of channel " << c;
    }
  }
  return testing::AssertionSuccess();
}

// A quiet and a loud master of one song (20 dB apart) give the module the
// same records under auto, within the 8-bit rounding, and the first pass
// says in --timings what it measured.
TEST(TrackGain, AQuietAndALoudMasterGetTheSameRecords)
{
  const ScratchFolder dir;
  const trevo::AudioTrack loud = writeMasters(dir / "loud.wav", dir / "quiet.wav", 6);
  std::string said;
  const auto a = renderedRecords(dir, dir / "loud.wav", "auto", &said);
  const auto b = renderedRecords(dir, dir / "quiet.wav", "auto");
  ASSERT_EQ(a.size(), 180u);
  ASSERT_EQ(b.size(), a.size());
  const double lufs = *trevo::integratedLoudness(loud.left, loud.right);
  char line[80];
  std::snprintf(line, sizeof line, "track gain %+.1f dB for %.1f LUFS (measured)", trevo::kTrackTargetLufs - lufs,
                lufs);
  EXPECT_NE(said.find(line), std::string::npos) << said;
  EXPECT_NE(said.find("track loudness (1st pass)"), std::string::npos) << said;
  for (std::size_t n = 0; n < a.size(); ++n) ASSERT_TRUE(alike(a[n], b[n])) << "frame " << n;
}

// The first pass's measure is kept in the user's cache under the file's
// path, size and time: a second render of the file measures nothing and
// draws the same records; a file changed since is measured again.
TEST(TrackGain, AFileMeasuredOnceIsNotMeasuredAgain)
{
  const ScratchFolder dir;
  writeMasters(dir / "loud.wav", dir / "quiet.wav", 2);
  const std::string before = std::getenv("XDG_CACHE_HOME");
  setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  std::string first, second, changed;
  const auto a = renderedRecords(dir, dir / "loud.wav", "auto", &first);
  const auto b = renderedRecords(dir, dir / "loud.wav", "auto", &second);
  fs::last_write_time(dir / "loud.wav", fs::last_write_time(dir / "loud.wav") + std::chrono::seconds(5));
  renderedRecords(dir, dir / "loud.wav", "auto", &changed);
  setenv("XDG_CACHE_HOME", before.c_str(), 1);
  EXPECT_NE(first.find("LUFS (measured)"), std::string::npos) << first;
  EXPECT_NE(second.find("LUFS (measured before)"), std::string::npos) << second;
  EXPECT_NE(changed.find("LUFS (measured)"), std::string::npos) << changed;
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof a[0]), 0);
  std::ifstream cache(dir / "cache" / "trevo" / "loudness");
  const std::string kept((std::istreambuf_iterator<char>(cache)), {});
  EXPECT_NE(kept.find(fs::canonical(dir / "loud.wav").string()), std::string::npos) << kept;
}

// Track-gain tags that no real track carries are passed over for a measure,
// with a line that says so.
TEST(TrackGain, TagsBeyondAnyTracksAreMeasuredInstead)
{
  const ScratchFolder dir;
  writeMasters(dir / "loud.wav", dir / "quiet.wav", 1);
  for (const auto& [tag, value] : {std::pair{"REPLAYGAIN_TRACK_GAIN", "+99.99 dB"}, {"R128_TRACK_GAIN", "-32767"}}) {
    const fs::path tagged = dir / "tagged.flac";
    trevo::test::makeAudio(tagged, "amovie=" + (dir / "loud.wav").string(),
                           {"-metadata", std::string(tag) + "=" + value});
    const auto result = trevo::test::runTrevo(
        args({"render", tagged.string(), "-o", (dir / "t.y4m").string(), "-y", "--timings"}), dir.path());
    expectSucceeded(result);
    EXPECT_NE(result.err.find(std::string(tag) + " \"" + value + "\" is beyond"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("LUFS (measured)"), std::string::npos) << result.err;
  }
}

// An album plays each track at its own gain: a quiet and a loud master of
// one song back to back give the module the same records in both, within
// the 8-bit rounding (3 s a track: 90 whole frames), and --timings names
// both gains.
TEST(TrackGain, EachTrackOfAnAlbumAtItsOwnGain)
{
  const ScratchFolder dir;
  writeMasters(dir / "a-loud.wav", dir / "b-quiet.wav", 3);
  const fs::path file = dir / "album.rec";
  const auto result =
      trevo::test::runTrevo(args({"render", (dir / "a-loud.wav").string(), (dir / "b-quiet.wav").string(), "-o",
                                  (dir / "album.y4m").string(), "--records", file.string(), "--timings"}),
                            dir.path());
  expectSucceeded(result);
  EXPECT_NE(result.err.find("track gain +"), result.err.rfind("track gain +")) << result.err;
  std::ifstream in(file, std::ios::binary);
  std::vector<AudioFrame> records;
  for (AudioFrame r{}; in.read(reinterpret_cast<char*>(&r), sizeof r);) records.push_back(r);
  ASSERT_EQ(records.size(), 180u);
  for (std::size_t n = 0; n < 90; ++n) ASSERT_TRUE(alike(records[n], records[n + 90])) << "frame " << n;
}

// Standard input can be read only once: auto follows there, and --gain
// track says in one line that it follows too; both give the module what
// --gain follow gives for the same audio from a file.
TEST(TrackGain, StandardInputFollows)
{
  const ScratchFolder dir;
  trevo::testing::writeFloatWav(dir / "song.wav", trevo::testing::stepFixture(4, -30));
  const auto fromFile = renderedRecords(dir, dir / "song.wav", "follow");
  for (const std::string gain : {"auto", "track"}) {
    SCOPED_TRACE(gain);
    const fs::path records = dir / ("stdin-" + gain + ".rec");
    trevo::test::Streams streams;
    streams.in = ::open((dir / "song.wav").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(streams.in, 0);
    const pid_t pid = trevo::test::startTrevo(
        args({"render", "-", "-o", (dir / "stdin.y4m").string(), "-y", "--gain", gain, "--records", records.string()}),
        dir.path(), streams);
    ::close(streams.in);
    const auto result = trevo::test::waitTrevo(pid, dir.path());
    expectSucceeded(result);
    const bool says =
        result.err.find("--gain track: standard input can be read only once, so the gain follows") != std::string::npos;
    EXPECT_EQ(says, gain == "track") << result.err;
    std::ifstream in(records, std::ios::binary);
    const std::string got(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(got.size(), fromFile.size() * sizeof(AudioFrame));
    EXPECT_EQ(std::memcmp(got.data(), fromFile.data(), got.size()), 0);
  }
}

// A song whose second half is 12 dB louder keeps that step in what the
// module sees under auto (the track gain); the follower keeps part of it,
// as its memory says (host/audio/auto_gain.h), but not none, as a follower
// of a few seconds would.
TEST(TrackGain, KeepsASongsStepUnderAuto)
{
  const ScratchFolder dir;
  trevo::testing::writeFloatWav(dir / "step.wav", trevo::testing::stepFixture(20, -40));
  const auto records = renderedRecords(dir, dir / "step.wav", "auto");
  ASSERT_EQ(records.size(), 600u);
  // Each half's last 5 s. The target is hot: the loud half's peaks clip in
  // what the module sees, and take a little of the step.
  const double first = recordLevel(records, 150, 300), second = recordLevel(records, 450, 600);
  EXPECT_NEAR(second - first, 12.0, 1.5);
  const auto followed = renderedRecords(dir, dir / "step.wav", "follow");
  const double step = recordLevel(followed, 450, 600) - recordLevel(followed, 150, 300);
  EXPECT_GT(step, 2.0);
  EXPECT_LT(step, 9.0);
}

}  // namespace
