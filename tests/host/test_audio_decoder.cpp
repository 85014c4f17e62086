// Decoding audio files: every format and layout the host promises, the
// errors for files that are not audio, and damaged files that still play.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "host/audio/audio_record.h"
#include "host/audio/audio_source.h"
#include "host/common/error.h"
#include "tests/host/test_audio_fixtures.h"

namespace fs = std::filesystem;
using trevo::testing::ffmpeg;
using trevo::testing::quoted;
using trevo::testing::scratchFile;
using trevo::testing::toneLevel;
using trevo::testing::writeWav;

namespace {

// FFmpeg's own log lines would bury the test output; the host reports.
const int quietFfmpeg = (av_log_set_level(AV_LOG_QUIET), 0);

struct Warnings {
  std::vector<std::string> lines;
  std::function<void(const std::string&)> sink()
  {
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

// Two tones that a wrong rate, a channel swap or a -3 dB mono spread would
// move: 440 Hz on the left (and on a mono channel), 1 kHz on the right.
double twoTones(std::int64_t frame, int channel, int rate)
{
  const double hz = channel == 1 ? 1000.0 : channel == 0 ? 440.0 : 0.0;
  return 0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(frame) / rate);
}

struct Format {
  const char* label;
  const char* file;  // the fixture's name; its extension picks the container
  int rate;
  int channels;
  const char* encode;  // ffmpeg codec options; empty: the WAV itself
  double lengthSlack;  // allowed error in the decoded length, seconds
  double leftLevel;    // the 440 Hz tone's level on the left after downmix
  trevo::testing::WavSamples samples = trevo::testing::WavSamples::Int16;
};

void PrintTo(const Format& f, std::ostream* os)
{
  *os << f.label;
}

class DecodeFormat : public testing::TestWithParam<Format> {};

TEST_P(DecodeFormat, GivesTheSoundAt44100StereoFloat)
{
  const Format& f = GetParam();
  const fs::path wav = scratchFile(std::string(f.label) + "-source.wav");
  writeWav(
      wav, f.rate, f.channels, f.rate, [&](std::int64_t n, int c) { return twoTones(n, c, f.rate); }, f.samples);
  fs::path file = wav;
  if (std::strlen(f.encode) > 0) {
    file = scratchFile(f.file);
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " " + f.encode + " " + quoted(file))) << f.encode;
  } else if (std::string(f.file) != wav.filename().string()) {
    file = scratchFile(f.file);
    fs::rename(wav, file);
  }

  Warnings warnings;
  const trevo::AudioTrack track = trevo::testing::decodeWhole(file, warnings.sink());
  EXPECT_TRUE(warnings.lines.empty()) << warnings.lines.front();
  ASSERT_EQ(track.left.size(), track.right.size());
  EXPECT_NEAR(track.seconds(), 1.0, f.lengthSlack);

  // Half a second from the middle, where no encoder's edges reach.
  const std::int64_t from = 11025, count = 22050;
  ASSERT_GE(track.sampleCount(), from + count);
  EXPECT_NEAR(toneLevel(track.left, from, count, 440.0), f.leftLevel, 0.05);
  if (f.channels == 1) {
    EXPECT_EQ(track.left, track.right);
  } else {
    EXPECT_NEAR(toneLevel(track.right, from, count, 1000.0), f.leftLevel, 0.05);
    EXPECT_LT(toneLevel(track.left, from, count, 1000.0), 0.03);
    EXPECT_LT(toneLevel(track.right, from, count, 440.0), 0.03);
  }
}

constexpr double kExact = 1.5 / 44100;
INSTANTIATE_TEST_SUITE_P(
    Formats, DecodeFormat,
    testing::Values(Format{"wav16Stereo44100", "wav16Stereo44100-source.wav", 44100, 2, "", kExact, 0.5},
                    Format{"wavFloatMono48000", "wavFloatMono48000-source.wav", 48000, 1, "", kExact, 0.5,
                           trevo::testing::WavSamples::Float32},
                    Format{"wavMono8000", "wavMono8000-source.wav", 8000, 1, "", kExact, 0.5},
                    Format{"wavColonInName", "odd:name.wav", 44100, 2, "", kExact, 0.5},
                    Format{"wav5point1", "wav5point1-source.wav", 48000, 6, "", kExact, 0.5},
                    Format{"flacStereo96000", "flacStereo96000.flac", 96000, 2, "-c:a flac", kExact, 0.5},
                    Format{"mp3Stereo44100", "mp3Stereo44100.mp3", 44100, 2, "-c:a libmp3lame -b:a 192k", 0.03, 0.5},
                    Format{"vorbisMono22050", "vorbisMono22050.ogg", 22050, 1, "-c:a libvorbis -q:a 6", 0.03, 0.5},
                    Format{"opusStereo48000", "opusStereo48000.opus", 48000, 2, "-c:a libopus -b:a 160k", 0.03, 0.5},
                    Format{"aacStereo44100", "aacStereo44100.m4a", 44100, 2, "-c:a aac -b:a 192k", 0.03, 0.5}),
    [](const auto& param) { return std::string(param.param.label); });

// A/V sync through the decoder: a click at exactly 2.000 s changes frame 60's
// record first at 30 fps, whatever the file's own rate.
TEST(DecodeAudioFile, ClickAtTwoSecondsReachesFrame60)
{
  for (int rate : {44100, 48000, 32000}) {
    const fs::path file = scratchFile("click" + std::to_string(rate) + ".wav");
    writeWav(file, rate, 2, 3 * rate, [&](std::int64_t n, int) { return n == 2 * rate ? 1.0 : 0.0; });
    const trevo::AudioTrack track = trevo::testing::decodeWhole(file, [](const std::string&) {});

    trevo::AudioRecordBuilder builder;
    AudioFrame silent{}, frame{};
    int first = -1;
    for (int n = 0; n < 90 && first < 0; ++n) {
      trevo::testing::buildAt(builder, track, trevo::frameStartSample(n, {30, 1}), 1.0f, frame);
      if (std::memcmp(&frame, &silent, sizeof frame) != 0) first = n;
    }
    EXPECT_EQ(first, 60) << rate << " Hz";
  }
}

struct BadFile {
  const char* label;
  const char* file;
  const char* says;
};

void PrintTo(const BadFile& b, std::ostream* os)
{
  *os << b.label;
}

// Makes the fixture for a bad-file case; false when it cannot be made here.
bool makeBadFile(const std::string& label, const fs::path& file)
{
  fs::remove_all(file);
  if (label == "missing") return true;
  if (label == "folder") return fs::create_directories(file);
  std::ofstream out(file, std::ios::binary);
  if (label == "empty") return true;
  if (label == "text") {
    for (int i = 0; i < 200; ++i) out << "milk, eggs, flour, " << i << " apples\n";
    return true;
  }
  if (label == "random") {
    out << trevo::testing::noiseBytes(64 * 1024, 99);
    return true;
  }
  out.close();
  if (label == "png") return ffmpeg("-f lavfi -i color=c=red:s=32x32 -frames:v 1 -f image2 -c:v png " + quoted(file));
  if (label == "videoOnly") return ffmpeg("-f lavfi -i testsrc=s=64x48:d=1 -c:v mpeg4 -f mp4 " + quoted(file));
  if (label == "zeroLength") {
    writeWav(file, 44100, 2, 0, [](std::int64_t, int) { return 0.0; });
    return true;
  }
  if (label == "unreadable") {
    writeWav(file, 44100, 2, 4410, [](std::int64_t, int) { return 0.1; });
    fs::permissions(file, fs::perms::none);
    return true;
  }
  return false;
}

class DecodeRejects : public testing::TestWithParam<BadFile> {};

TEST_P(DecodeRejects, WithOneLineThatNamesTheFile)
{
  const BadFile& bad = GetParam();
  if (std::string(bad.label) == "unreadable" && geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const fs::path file = scratchFile(bad.file);
  ASSERT_TRUE(makeBadFile(bad.label, file));
  std::string message = "(decoded)";
  try {
    trevo::testing::decodeWhole(file, [](const std::string&) {});
  } catch (const trevo::Error& e) {
    message = e.what();
  }
  EXPECT_TRUE(message.starts_with(file.string() + ": ")) << message;
  EXPECT_NE(message.find(bad.says), std::string::npos) << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  if (std::string(bad.label) == "unreadable") fs::permissions(file, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeRejects,
                         testing::Values(BadFile{"missing", "absent.mp3", "no such file"},
                                         BadFile{"folder", "folder.wav", "is a folder"},
                                         BadFile{"unreadable", "locked.wav", "cannot be read"},
                                         BadFile{"empty", "empty.mp3", "empty file"},
                                         BadFile{"text", "list.mp3", "not an audio file"},
                                         BadFile{"random", "noise.wav", "not an audio file"},
                                         BadFile{"png", "picture.png", "not an audio file (no audio stream)"},
                                         BadFile{"videoOnly", "silent-film.mp4", "not an audio file (no audio stream)"},
                                         BadFile{"zeroLength", "nothing.wav", "no audio in the file (zero length)"}),
                         [](const auto& param) { return std::string(param.param.label); });

// Damaged files keep what decodes and warn once, saying where.
struct Damage {
  const char* label;
  const char* file;
  const char* encode;        // ffmpeg options to make the 3 s source
  bool cut;                  // cut at half the size, or overwrite 2 KiB there
  std::uintmax_t cutAt = 0;  // cut here instead of at half the size
};

void PrintTo(const Damage& d, std::ostream* os)
{
  *os << d.label;
}

class DecodeDamaged : public testing::TestWithParam<Damage> {};

TEST_P(DecodeDamaged, KeepsWhatDecodesAndWarnsOnce)
{
  const Damage& d = GetParam();
  const fs::path wav = scratchFile(std::string(d.label) + "-source.wav");
  writeWav(wav, 44100, 2, 3 * 44100, [](std::int64_t n, int c) { return twoTones(n, c, 44100); });
  const fs::path file = scratchFile(d.file);
  ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " " + d.encode + " " + quoted(file)));

  const auto size = fs::file_size(file);
  if (d.cut) {
    fs::resize_file(file, d.cutAt > 0 ? d.cutAt : size / 2);
  } else {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    io.seekp(static_cast<std::streamoff>(size / 2));
    io << trevo::testing::noiseBytes(2048, 7);
  }

  Warnings warnings;
  const trevo::AudioTrack track = trevo::testing::decodeWhole(file, warnings.sink());
  ASSERT_EQ(warnings.lines.size(), 1u);
  const std::string& line = warnings.lines.front();
  EXPECT_TRUE(line.starts_with(file.string() + ": ")) << line;
  std::smatch at;
  ASSERT_TRUE(std::regex_search(line, at, std::regex(R"(at ([0-9]+\.[0-9]+) s)"))) << line;
  const double warnedAt = std::stod(at[1]);
  // Half the bytes is roughly half the time; headers and compression shift it.
  if (d.cut) {
    EXPECT_GT(track.seconds(), 1.0);
    EXPECT_LT(track.seconds(), 2.0);
    EXPECT_NEAR(warnedAt, track.seconds(), 0.01) << line;
    EXPECT_NE(line.find(" of 3.0"), std::string::npos) << line;
  } else {
    EXPECT_GT(track.seconds(), 2.5);
    EXPECT_GT(warnedAt, 1.0) << line;
    EXPECT_LT(warnedAt, 2.0) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, DecodeDamaged,
                         testing::Values(Damage{"wavCut", "cut.wav", "-c:a pcm_s16le", true},
                                         // A whole number of sample frames: only the header's stated size shows it.
                                         Damage{"wavCutOnAFrame", "cut-even.wav", "-c:a pcm_s16le -fflags +bitexact",
                                                true, 44 + 66150 * 4},
                                         Damage{"flacCut", "cut.flac", "-c:a flac", true},
                                         Damage{"mp3Cut", "cut.mp3", "-c:a libmp3lame -b:a 128k", true},
                                         Damage{"m4aCut", "cut.m4a", "-c:a aac -b:a 128k -movflags +faststart", true},
                                         Damage{"flacGarbage", "garbled.flac", "-c:a flac", false},
                                         Damage{"mp3Garbage", "garbled.mp3", "-c:a libmp3lame -b:a 128k", false}),
                         [](const auto& param) { return std::string(param.param.label); });

// Starting late seeks the demuxer instead of decoding everything before the
// start; what comes out must be what decoding from the beginning gives from
// that sample on: exactly for lossless input at the working rate, and within
// a resampler's or a lossy decoder's rounding otherwise.
struct Seek {
  const char* label;
  const char* file;
  int rate;
  const char* encode;  // empty: the WAV itself
  double tolerance;    // largest allowed sample difference; 0: bit for bit
  // AAC decoders fill noise-like bands with noise of their own, from a
  // generator that a seek does not replay: such rows get tones only (a
  // one-sample shift of the 1 kHz tone still moves samples by 0.05).
  bool noise = true;
};

void PrintTo(const Seek& s, std::ostream* os)
{
  *os << s.label;
}

class DecodeFromStart : public testing::TestWithParam<Seek> {};

TEST_P(DecodeFromStart, EqualsDecodingFromTheBeginning)
{
  const Seek& s = GetParam();
  const fs::path wav = scratchFile(std::string(s.label) + "-source.wav");
  // Noise under the tones, so that a shift by even one sample shows.
  std::uint32_t seed = 5;
  writeWav(wav, s.rate, 2, 8 * s.rate, [&](std::int64_t n, int c) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = static_cast<double>(seed >> 8) / 8388608.0 - 1.0;
    return 0.8 * twoTones(n, c, s.rate) + (s.noise ? 0.1 * noise : 0.0);
  });
  fs::path file = wav;
  if (std::strlen(s.encode) > 0) {
    file = scratchFile(s.file);
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " " + s.encode + " " + quoted(file))) << s.encode;
  }
  const auto ignore = [](const std::string&) {};
  const trevo::AudioTrack whole = trevo::testing::decodeWhole(file, ignore);

  for (const std::int64_t start : {std::int64_t{2} * 44100 + 1, std::int64_t{5} * 44100 + 12345}) {
    const trevo::AudioTrack late = trevo::testing::decodeWhole(file, ignore, start);
    ASSERT_EQ(late.sampleCount(), whole.sampleCount() - start) << "from " << start;
    double worst = 0;
    for (std::size_t i = 0; i < late.left.size(); ++i) {
      const std::size_t at = i + static_cast<std::size_t>(start);
      worst = std::max(
          {worst, std::abs(double{late.left[i]} - whole.left[at]), std::abs(double{late.right[i]} - whole.right[at])});
    }
    EXPECT_LE(worst, s.tolerance) << "from " << start;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, DecodeFromStart,
                         testing::Values(Seek{"wav44100", "", 44100, "", 0.0},
                                         Seek{"flac44100", "seek.flac", 44100, "-c:a flac", 0.0},
                                         Seek{"wav48000", "", 48000, "", 1e-6},
                                         Seek{"flac96000", "seek96.flac", 96000, "-c:a flac", 1e-6},
                                         Seek{"mp3", "seek.mp3", 44100, "-c:a libmp3lame -b:a 192k", 1e-3},
                                         Seek{"aac", "seek.m4a", 44100, "-c:a aac -b:a 192k", 1e-2, false},
                                         Seek{"opus", "seek.opus", 48000, "-c:a libopus -b:a 160k", 1e-3}),
                         [](const auto& param) { return std::string(param.param.label); });

// Headers that lie about the length or the rate: the stated figures must not
// decide how much memory is taken or how long the work runs. Either the real
// second of audio decodes (with the cut-short warning where the header
// promised more) or one line names the file.
struct Lie {
  const char* label;
  const char* file;
  std::size_t offset;  // where the false field is written
  std::vector<std::uint8_t> bytes;
  const char* says;      // the error's words; empty: decodes the real second
  bool replace = false;  // bytes is the field's new value, not a mask over it
};

void PrintTo(const Lie& l, std::ostream* os)
{
  *os << l.label;
}

class DecodeLyingHeader : public testing::TestWithParam<Lie> {};

TEST_P(DecodeLyingHeader, TrustsOnlyWhatIsThere)
{
  const Lie& lie = GetParam();
  const fs::path wav = scratchFile(std::string(lie.label) + "-source.wav");
  writeWav(wav, 44100, 2, 44100, [](std::int64_t n, int c) { return twoTones(n, c, 44100); });
  fs::path file = wav;
  if (fs::path(lie.file).extension() == ".flac") {
    file = scratchFile(lie.file);
    ASSERT_TRUE(ffmpeg("-i " + quoted(wav) + " -c:a flac " + quoted(file)));
  }
  {
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<char> field(lie.bytes.size());
    io.seekg(static_cast<std::streamoff>(lie.offset));
    io.read(field.data(), static_cast<std::streamsize>(field.size()));
    // A bit mask over the field: set bits are the lie, the rest stays.
    for (std::size_t i = 0; i < field.size(); ++i)
      field[i] = static_cast<char>((lie.replace ? 0 : field[i]) | static_cast<char>(lie.bytes[i]));
    io.seekp(static_cast<std::streamoff>(lie.offset));
    io.write(field.data(), static_cast<std::streamsize>(field.size()));
  }

  Warnings warnings;
  std::string message;
  trevo::AudioTrack track;
  try {
    track = trevo::testing::decodeWhole(file, warnings.sink());
  } catch (const trevo::Error& e) {
    message = e.what();
  }
  if (std::strlen(lie.says) == 0) {
    ASSERT_EQ(message, "");
    EXPECT_NEAR(track.seconds(), 1.0, 0.01);
    for (const std::string& line : warnings.lines) EXPECT_TRUE(line.starts_with(file.string() + ": ")) << line;
  } else {
    EXPECT_TRUE(message.starts_with(file.string() + ": ")) << message;
    EXPECT_NE(message.find(lie.says), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// A 44-byte WAV header: the RIFF size at 4, the rate at 24, the data size at
// 40. FLAC: STREAMINFO's rate, channels, depth and 36-bit sample count fill
// the 8 bytes from 18, the count in the low 36 bits.
INSTANTIATE_TEST_SUITE_P(
    Files, DecodeLyingHeader,
    testing::Values(Lie{"wavDataMax", "", 40, {0xff, 0xff, 0xff, 0x7f}, ""},
                    Lie{"wavDataAlmostAll", "", 40, {0xfe, 0xff, 0xff, 0xff}, ""},
                    Lie{"wavRiffAndDataAll", "", 4, {0xff, 0xff, 0xff, 0xff}, ""},
                    Lie{"flacCountMax", "lie.flac", 21, {0x0f, 0xff, 0xff, 0xff, 0xff}, ""},
                    // 44100 | 0x77000000 = 1,996,532,804 Hz and 44100 | 0x28000000 = 671,132,740 Hz.
                    Lie{"wavRateTwoBillion", "", 24, {0x00, 0x00, 0x00, 0x77}, "sample rate"},
                    Lie{"wavRate671M", "", 24, {0x00, 0x00, 0x00, 0x28}, "sample rate"},
                    // 44100 | 0x000c0000 = 830,532 Hz: just over the limit.
                    Lie{"wavRate830k", "", 24, {0x00, 0x00, 0x0c, 0x00}, "sample rate"},
                    // The second's 44,100 samples at 2 Hz would be 6 hours, 7.8 GB once
                    // resampled; 999 Hz: just under the floor.
                    Lie{"wavRate2Hz", "", 24, {0x02, 0x00, 0x00, 0x00}, "sample rate 2 Hz is below", true},
                    Lie{"wavRate999", "", 24, {0xe7, 0x03, 0x00, 0x00}, "sample rate 999 Hz is below", true}),
    [](const auto& param) { return std::string(param.param.label); });

}  // namespace
