// Pictures from anywhere: what a picture file states about itself, read
// before decoding; EXIF orientation; and hostile pictures (sizes that are
// claimed and not real, truncated files, covers of absurd size) through the
// trevo program, each refused at once or shown, never decoded at the size
// it claims.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "host/layers/frame_layers.h"
#include "host/picture/fit.h"
#include "host/picture/picture_header.h"
#include "host/picture/still.h"
#include "tests/host/trevo_harness.h"

namespace trevo {

void PrintTo(const PictureHeader& h, std::ostream* os)
{
  *os << "format " << static_cast<int>(h.format) << ", " << h.width << "x" << h.height << ", orientation "
      << h.orientation << (h.truncated ? ", truncated" : "");
}

}  // namespace trevo

namespace fs = std::filesystem;
using trevo::PictureFormat;
using trevo::PictureHeader;
using trevo::test::makeAudio;
using trevo::test::ScratchFolder;

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& b, std::uint32_t v)
{
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}
void put16(Bytes& b, std::uint32_t v)
{
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void append(Bytes& b, const std::string& text)
{
  b.insert(b.end(), text.begin(), text.end());
}

std::uint32_t crc32(const Bytes& data, std::size_t from)
{
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void pngChunk(Bytes& png, const std::string& type, const Bytes& data)
{
  put32(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  append(png, type);
  png.insert(png.end(), data.begin(), data.end());
  put32(png, crc32(png, start));
}

// An RGB PNG of width x height whose rows are given (filter byte and all)
// as stored zlib blocks; rows may be fewer than the height claims.
Bytes makePng(std::uint32_t width, std::uint32_t height, const Bytes& rows, bool end = true)
{
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  for (int v : {8, 2, 0, 0, 0}) ihdr.push_back(static_cast<std::uint8_t>(v));
  pngChunk(png, "IHDR", ihdr);
  Bytes zlib{0x78, 0x01};
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::size_t at = 0; at < rows.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, rows.size() - at);
    zlib.push_back(at + n >= rows.size() ? 1 : 0);
    zlib.push_back(static_cast<std::uint8_t>(n));
    zlib.push_back(static_cast<std::uint8_t>(n >> 8));
    zlib.push_back(static_cast<std::uint8_t>(~n));
    zlib.push_back(static_cast<std::uint8_t>(~n >> 8));
    zlib.insert(zlib.end(), rows.begin() + static_cast<std::ptrdiff_t>(at),
                rows.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (rows.empty()) break;
  }
  for (std::uint8_t v : rows) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  put32(zlib, b << 16 | a);
  pngChunk(png, "IDAT", zlib);
  if (end) pngChunk(png, "IEND", {});
  return png;
}

// Rows of one colour for makePng.
Bytes solidRows(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 3> rgb)
{
  Bytes rows;
  for (std::uint32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    for (std::uint32_t x = 0; x < width; ++x) rows.insert(rows.end(), rgb.begin(), rgb.end());
  }
  return rows;
}

// The start of a JPEG: SOI, an APP1 Exif segment when orientation is set
// (in Intel or Motorola order), then a frame header of marker sof.
Bytes jpegHead(std::uint8_t sof, std::uint32_t width, std::uint32_t height, int orientation = 0, bool intel = true)
{
  Bytes j{0xFF, 0xD8};
  if (orientation > 0) {
    Bytes tiff;
    const auto u16 = [&](std::uint32_t v) {
      if (intel) {
        tiff.push_back(static_cast<std::uint8_t>(v));
        tiff.push_back(static_cast<std::uint8_t>(v >> 8));
      } else {
        put16(tiff, v);
      }
    };
    const auto u32 = [&](std::uint32_t v) {
      if (intel) {
        u16(v & 0xFFFF);
        u16(v >> 16);
      } else {
        put32(tiff, v);
      }
    };
    append(tiff, intel ? "II" : "MM");
    u16(42);
    u32(8);
    u16(2);  // two entries: something else first, then the orientation
    u16(0x010F), u16(2), u32(1), u32(0);
    u16(0x0112), u16(3), u32(1), u16(static_cast<std::uint32_t>(orientation)), u16(0);
    u32(0);
    j.push_back(0xFF);
    j.push_back(0xE1);
    put16(j, static_cast<std::uint32_t>(2 + 6 + tiff.size()));
    append(j, std::string("Exif\0\0", 6));
    j.insert(j.end(), tiff.begin(), tiff.end());
  }
  j.push_back(0xFF);
  j.push_back(sof);
  put16(j, 17);
  j.push_back(8);
  put16(j, height);
  put16(j, width);
  j.push_back(3);
  for (int c : {1, 2, 3}) {
    j.push_back(static_cast<std::uint8_t>(c));
    j.push_back(0x11);
    j.push_back(0);
  }
  return j;
}

Bytes withEnd(Bytes b, const Bytes& end)
{
  b.insert(b.end(), end.begin(), end.end());
  return b;
}

Bytes webpVp8x(std::uint32_t width, std::uint32_t height)
{
  Bytes w;
  append(w, "RIFF");
  for (int v : {22, 0, 0, 0}) w.push_back(static_cast<std::uint8_t>(v));
  append(w, "WEBPVP8X");
  for (int v : {10, 0, 0, 0, 0, 0, 0, 0}) w.push_back(static_cast<std::uint8_t>(v));
  for (std::uint32_t v : {width - 1, height - 1}) {
    w.push_back(static_cast<std::uint8_t>(v));
    w.push_back(static_cast<std::uint8_t>(v >> 8));
    w.push_back(static_cast<std::uint8_t>(v >> 16));
  }
  return w;
}

struct HeaderCase {
  const char* label;
  Bytes bytes;
  PictureHeader expected;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
  *os << c.label;
}

const Bytes kEoi{0xFF, 0xD9};

const HeaderCase kHeaders[] = {
    {"Png", makePng(16000, 9000, {}), {PictureFormat::Png, 16000, 9000, 1, false}},
    {"PngWithoutIend", makePng(3, 2, solidRows(3, 1, {1, 2, 3}), false), {PictureFormat::Png, 3, 2, 1, true}},
    {"BaselineJpeg", withEnd(jpegHead(0xC0, 640, 480), kEoi), {PictureFormat::Jpeg, 640, 480, 1, false}},
    {"ProgressiveJpegCut", jpegHead(0xC2, 16000, 16000), {PictureFormat::ProgressiveJpeg, 16000, 16000, 1, true}},
    {"JpegPaddedAfterEoi",
     withEnd(jpegHead(0xC1, 20, 10), {0xFF, 0xD9, 0, 0, 0}),
     {PictureFormat::Jpeg, 20, 10, 1, false}},
    {"ExifIntel", withEnd(jpegHead(0xC0, 64, 32, 6), kEoi), {PictureFormat::Jpeg, 64, 32, 6, false}},
    {"ExifMotorola", withEnd(jpegHead(0xC0, 64, 32, 8, false), kEoi), {PictureFormat::Jpeg, 64, 32, 8, false}},
    {"ExifOutOfRange", withEnd(jpegHead(0xC0, 64, 32, 9), kEoi), {PictureFormat::Jpeg, 64, 32, 1, false}},
    {"WebP", webpVp8x(12000, 7000), {PictureFormat::WebP, 12000, 7000, 1, false}},
    {"NotAPicture", Bytes{'G', 'I', 'F', '8', '9', 'a'}, {}},
    {"CutInTheHeader", Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}, {PictureFormat::Png, 0, 0, 1, true}},
};

class PictureHeaderReads : public testing::TestWithParam<HeaderCase> {};

TEST_P(PictureHeaderReads, SizeOrientationAndEnd)
{
  EXPECT_EQ(trevo::readPictureHeader(GetParam().bytes), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Formats, PictureHeaderReads, testing::ValuesIn(kHeaders),
                         [](const testing::TestParamInfo<HeaderCase>& p) { return p.param.label; });

// Every orientation of a 3x2 picture whose words are their own index, as a
// viewer shows it (EXIF: 2 mirrors, 3 turns half round, 6 a quarter
// clockwise, 8 a quarter anticlockwise; 5 and 7 are 6 and 8 mirrored).
TEST(Orientation, TurnsAndMirrorsAsExifSays)
{
  trevo::Still stored{3, 2, {0, 1, 2, 3, 4, 5}};
  struct Case {
    int orientation;
    int width;
    std::vector<std::uint32_t> shown;
  };
  const Case cases[] = {
      {1, 3, {0, 1, 2, 3, 4, 5}}, {2, 3, {2, 1, 0, 5, 4, 3}}, {3, 3, {5, 4, 3, 2, 1, 0}}, {4, 3, {3, 4, 5, 0, 1, 2}},
      {5, 2, {0, 3, 1, 4, 2, 5}}, {6, 2, {3, 0, 4, 1, 5, 2}}, {7, 2, {5, 2, 4, 1, 3, 0}}, {8, 2, {2, 5, 1, 4, 0, 3}},
  };
  for (const Case& c : cases) {
    const trevo::Still out = trevo::oriented(stored, c.orientation);
    EXPECT_EQ(out.width, c.width) << c.orientation;
    EXPECT_EQ(out.height, 6 / c.width) << c.orientation;
    EXPECT_EQ(out.pixels, c.shown) << c.orientation;
  }
}

void writeBytes(const fs::path& file, const Bytes& bytes)
{
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readBytes(const fs::path& file)
{
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A real JPEG (left half red, right half blue) with an Exif segment put in
// after its SOI.
void makeTurnedJpeg(const fs::path& file, int orientation)
{
  makeAudio(file, "color=c=red:s=32x32[a];color=c=blue:s=32x32[b];[a][b]hstack", {"-frames:v", "1", "-q:v", "2"});
  const Bytes plain = readBytes(file);
  Bytes exif = jpegHead(0xC0, 64, 32, orientation);
  exif.erase(exif.end() - 19, exif.end());  // the Exif segment alone, not the made-up frame header
  exif.insert(exif.end(), plain.begin() + 2, plain.end());
  writeBytes(file, exif);
}

// The in-process decode: the orientation is applied, a JPEG far larger than
// the frame comes out scaled down, and the stated size is checked first.
TEST(LoadStill, TurnsAJpegAsItsExifSays)
{
  ScratchFolder dir;
  makeTurnedJpeg(dir / "turned.jpg", 6);
  const trevo::Still still = trevo::loadStill(dir / "turned.jpg", {64, 64});
  ASSERT_EQ(still.width, 32);
  ASSERT_EQ(still.height, 64);
  // Stored left (red) is shown on top.
  EXPECT_GT((still.at(16, 4) >> 16) & 0xFF, 200u);
  EXPECT_LT(still.at(16, 4) & 0xFF, 60u);
  EXPECT_GT(still.at(16, 60) & 0xFF, 200u);
}

TEST(LoadStill, DecodesALargeJpegNoLargerThanTheFrameNeeds)
{
  ScratchFolder dir;
  makeAudio(dir / "large.jpg", "testsrc2=size=4096x2304", {"-frames:v", "1"});
  // 4096 is more than four times 960 and less than eight: a quarter.
  const trevo::Still still = trevo::loadStill(dir / "large.jpg", {960, 540});
  EXPECT_EQ(still.width, 1024);
  EXPECT_EQ(still.height, 576);
  // A frame as large as the picture gets it whole.
  EXPECT_EQ(trevo::loadStill(dir / "large.jpg", {4096, 2304}).width, 4096);
}

// With contain and blur the text lies on the picture, not across its edge
// into the bars beside it; with cover, where the picture fills the frame,
// at the frame's margin.
TEST(TextOverAPicture, LiesInsideThePicturesArea)
{
  ScratchFolder dir;
  writeBytes(dir / "square.png", makePng(60, 60, solidRows(60, 60, {90, 120, 200})));
  for (const auto fit : {trevo::Fit::Contain, trevo::Fit::Blur, trevo::Fit::Cover}) {
    trevo::LayerOptions options;
    options.background = trevo::BackgroundKind::Image;
    options.image = dir / "square.png";
    options.fit = fit;
    options.text = "{title}";
    options.textStyle = {"DejaVu Sans Bold", 0.05, trevo::TextPosition::BottomLeft};
    trevo::FrameLayers layers(options, 640, 360, std::nullopt);
    layers.setTags({{"title", "Ana Lua – Frontiers"}});
    const trevo::TextBox& box = layers.text()->box();
    ASSERT_GT(box.width, 0);
    if (fit == trevo::Fit::Cover) {
      EXPECT_LT(box.x, 40);
    } else {
      // The square picture spans x 140 to 500.
      EXPECT_GE(box.x, 140);
      EXPECT_LE(box.x + box.width, 500);
    }
  }
}

// The light reads on any picture: of the pixels the light lights on black,
// the share that differ visibly from the picture alone, for a bright, a
// dark and a busy picture, with the default shade and with the plain add.
// The shade shows the light on each; the add loses it on the bright one.
// Away from the light the picture is kept as it is.
TEST(LightOverAPicture, ReadsOnABrightADarkAndABusyPicture)
{
  ScratchFolder dir;
  makeAudio(dir / "music.wav", "aevalsrc=0.5*sin(2*PI*110*t)+0.3*sin(2*PI*440*t)*sin(2*PI*0.5*t):s=44100:d=5");
  makeAudio(dir / "bright.png", "color=c=0xF8F4EC:s=400x400", {"-frames:v", "1"});
  makeAudio(dir / "dark.png", "color=c=0x101828:s=400x400", {"-frames:v", "1"});
  makeAudio(dir / "busy.png", "testsrc2=s=400x400", {"-frames:v", "1"});
  const auto shot = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"snapshot", (dir / "music.wav").string(), "--at",   "4",
                                  "-o",       (dir / name).string(),        "--size", "320x180",
                                  "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = trevo::test::runTrevo(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    return trevo::test::decodePictures(dir / name).at(0).rgb;
  };
  const auto black = shot("black.png", {});
  struct Share {
    double shade = 0;
    double add = 0;
    double kept = 0;  // of the unlit pixels, those the shade left as they were
  };
  const auto channel = [](std::uint32_t word, int c) { return static_cast<int>((word >> (16 - 8 * c)) & 0xFF); };
  for (const std::string picture : {"bright", "dark", "busy"}) {
    const fs::path file = dir / (picture + ".png");
    const auto shade = shot(picture + "-shade.png", {"--background", file.string()});
    const auto add = shot(picture + "-add.png", {"--background", file.string(), "--blend", "add"});
    const trevo::Still alone = trevo::fitToFrame(trevo::loadStill(file, {320, 180}), 320, 180, trevo::Fit::Cover);
    std::size_t lit = 0, unlit = 0;
    std::size_t visibleShade = 0, visibleAdd = 0, kept = 0;
    for (std::size_t i = 0; i < alone.pixels.size(); ++i) {
      int light = 0, dShade = 0, dAdd = 0;
      for (int c = 0; c < 3; ++c) {
        const int under = channel(alone.pixels[i], c);
        light = std::max(light, static_cast<int>(black[3 * i + static_cast<std::size_t>(c)]));
        dShade = std::max(dShade, std::abs(shade[3 * i + static_cast<std::size_t>(c)] - under));
        dAdd = std::max(dAdd, std::abs(add[3 * i + static_cast<std::size_t>(c)] - under));
      }
      if (light >= 40) {
        ++lit;
        visibleShade += dShade >= 24;
        visibleAdd += dAdd >= 24;
      } else if (light == 0) {
        ++unlit;
        kept += dShade == 0;
      }
    }
    ASSERT_GT(lit, 100u) << picture;
    const auto part = [](std::size_t n, std::size_t of) { return static_cast<double>(n) / static_cast<double>(of); };
    const Share share{part(visibleShade, lit), part(visibleAdd, lit), part(kept, unlit)};
    std::printf("%-6s lit %zu px: visibly lit with shade %.0f %%, with add %.0f %%; unlit kept %.0f %%\n",
                picture.c_str(), lit, 100 * share.shade, 100 * share.add, 100 * share.kept);
    EXPECT_GT(share.shade, 0.9) << picture;
    EXPECT_GT(share.kept, 0.5) << picture;
    if (picture == "bright") {
      EXPECT_LT(share.add, 0.5);
    }
  }
}

// Trails over a bright picture on a loud passage: the light builds up as
// it does on black, and the picture does not blow out around it. White
// pixels: with the shade about as many as on black, with the add far more.
TEST(LightOverAPicture, TrailsDoNotBlowOutToWhite)
{
  ScratchFolder dir;
  makeAudio(dir / "loud.wav", "aevalsrc=0.9*sin(2*PI*80*t)+0.5*sin(2*PI*300*t):s=44100:d=5");
  makeAudio(dir / "bright.png", "color=c=0xF0ECE4:s=400x400", {"-frames:v", "1"});
  const auto whites = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"snapshot", (dir / "loud.wav").string(),
                                  "--at",     "4",
                                  "-o",       (dir / name).string(),
                                  "--size",   "320x180",
                                  "--trails", "0.9",
                                  "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = trevo::test::runTrevo(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    const auto rgb = trevo::test::decodePictures(dir / name).at(0).rgb;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) n += rgb[i] == 255 && rgb[i + 1] == 255 && rgb[i + 2] == 255;
    return n;
  };
  const std::size_t black = whites("black.png", {});
  const std::size_t shade = whites("shade.png", {"--background", (dir / "bright.png").string()});
  const std::size_t add = whites("add.png", {"--background", (dir / "bright.png").string(), "--blend", "add"});
  std::printf("white pixels with trails: on black %zu, shade %zu, add %zu\n", black, shade, add);
  EXPECT_LE(shade, black + black / 4 + 20);
  EXPECT_GT(add, 2 * black + 100);
}

// --alpha: the light alone with its brightest channel as alpha, straight
// colour, so that laid over black it is the frame the black background
// gives; the text over it keeps its own alpha and shadow.
TEST(AlphaOutput, IsTheLightWithItsBrightestChannelAsAlpha)
{
  ScratchFolder dir;
  makeAudio(dir / "music.wav", "aevalsrc=0.5*sin(2*PI*110*t)+0.3*sin(2*PI*440*t):s=44100:d=3");
  const auto shot = [&](const std::string& name, std::vector<std::string> extra) {
    std::vector<std::string> args{"snapshot", (dir / "music.wav").string(), "--at",   "2",
                                  "-o",       (dir / name).string(),        "--size", "160x90",
                                  "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto r = trevo::test::runTrevo(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
  };
  shot("black.png", {});
  shot("alpha.png", {"--alpha"});
  shot("text.png", {"--alpha", "--text", "Ana Lua", "--text-size", "0.25"});
  const auto black = trevo::test::decodePictures(dir / "black.png").at(0).rgb;
  const auto rgba = [&](const std::string& name) {
    makeAudio(dir / (name + ".rgba"), "movie=" + (dir / name).string(), {"-f", "rawvideo", "-pix_fmt", "rgba"});
    return readBytes(dir / (name + ".rgba"));
  };
  const Bytes alpha = rgba("alpha.png");
  ASSERT_EQ(alpha.size(), black.size() / 3 * 4);
  std::size_t lit = 0;
  for (std::size_t i = 0; i < black.size() / 3; ++i) {
    const std::uint8_t a = alpha[4 * i + 3];
    const std::uint8_t most = std::max({black[3 * i], black[3 * i + 1], black[3 * i + 2]});
    ASSERT_EQ(a, most) << "pixel " << i;
    lit += a > 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int premultiplied = (alpha[4 * i + c] * a + 127) / 255;
      ASSERT_LE(std::abs(premultiplied - black[3 * i + c]), 1) << "pixel " << i;
    }
  }
  EXPECT_GT(lit, 50u);
  // The text is opaque where it is drawn, over light that is not.
  const Bytes text = rgba("text.png");
  std::size_t opaque = 0;
  for (std::size_t i = 0; i < text.size() / 4; ++i) opaque += text[4 * i + 3] == 255 && alpha[4 * i + 3] < 255;
  EXPECT_GT(opaque, 50u);
}

// Hostile pictures through the program, as --background FILE and as an
// MP3's cover: refused with one line that names the file and the size it
// claims, or shown. In the plain build the program runs in an address space
// far smaller than any of the claims would take.
struct HostileCase {
  const char* label;
  std::function<void(const ScratchFolder&)> make;  // writes picture.* or song.mp3
  std::vector<std::string> args;                   // after "render tone.wav -o out.mp4"
  int status;
  std::vector<std::string> says;  // on standard error
};

void PrintTo(const HostileCase& c, std::ostream* os)
{
  *os << c.label;
}

void songWithCover(const ScratchFolder& dir, const std::string& picture)
{
  makeAudio(dir / "song.mp3", "sine=frequency=440:duration=0.5",
            {"-i", (dir / picture).string(), "-map", "0", "-map", "1", "-c:v", "copy", "-disposition:v", "attached_pic",
             "-id3v2_version", "3"});
}

const HostileCase kHostile[] = {
    {"PngClaimingGigapixels",
     [](const ScratchFolder& d) {
       writeBytes(d / "picture.png", makePng(16000, 16000, solidRows(16, 1, {9, 9, 9})));
     },
     {"--background", "@picture.png"},
     1,
     {"picture.png", "16000x16000", "megapixels"}},
    {"ProgressiveJpegCutAndClaiming",
     [](const ScratchFolder& d) { writeBytes(d / "picture.jpg", jpegHead(0xC2, 16000, 16000)); },
     {"--background", "@picture.jpg"},
     1,
     {"picture.jpg", "16000x16000"}},
    {"BombAsACoverAsked",
     [](const ScratchFolder& d) {
       writeBytes(d / "bomb.png", makePng(16000, 16000, solidRows(16, 1, {9, 9, 9})));
       songWithCover(d, "bomb.png");
     },
     {"--background", "cover"},
     1,
     {"song.mp3", "16000x16000"}},
    // Not asked for: the cover is never decoded, whatever it claims.
    {"BombAsACoverNotAsked",
     [](const ScratchFolder& d) {
       writeBytes(d / "bomb.png", makePng(16000, 16000, solidRows(16, 1, {9, 9, 9})));
       songWithCover(d, "bomb.png");
     },
     {},
     0,
     {}},
    {"TruncatedJpegWarns",
     [](const ScratchFolder& d) {
       makeAudio(d / "whole.jpg", "testsrc2=size=320x240", {"-frames:v", "1"});
       Bytes cut = readBytes(d / "whole.jpg");
       cut.resize(cut.size() * 2 / 3);
       writeBytes(d / "picture.jpg", cut);
     },
     {"--background", "@picture.jpg"},
     0,
     {"picture.jpg", "cut short"}},
    {"OnePixelWide",
     [](const ScratchFolder& d) {
       writeBytes(d / "picture.png", makePng(1, 9000, solidRows(1, 9000, {200, 0, 0})));
     },
     {"--background", "@picture.png", "--background-fit", "contain"},
     0,
     {}},
    {"OnePixelHigh",
     [](const ScratchFolder& d) {
       writeBytes(d / "picture.png", makePng(9000, 1, solidRows(9000, 1, {200, 0, 0})));
     },
     {"--background", "@picture.png", "--background-fit", "blur"},
     0,
     {}},
};

class HostilePicture : public testing::TestWithParam<HostileCase> {};

TEST_P(HostilePicture, IsRefusedAtOnceOrShown)
{
  const HostileCase& c = GetParam();
  ScratchFolder dir;
  makeAudio(dir / "tone.wav", "sine=frequency=440:duration=0.5");
  c.make(dir);
  const bool song = fs::exists(dir / "song.mp3");
  std::vector<std::string> args{"render", (dir / (song ? "song.mp3" : "tone.wav")).string(),
                                "-o",     (dir / "out.mp4").string(),
                                "--size", "320x240"};
  for (const std::string& a : c.args) args.push_back(a.rfind('@', 0) == 0 ? (dir / a.substr(1)).string() : a);
  trevo::test::Streams streams;
  if (!TREVO_SANITIZED) streams.addressSpace = 1ull << 30;
  const auto r = trevo::test::waitTrevo(trevo::test::startTrevo(args, dir.path(), streams), dir.path());
  EXPECT_EQ(r.status, c.status) << r.err;
  for (const std::string& word : c.says) EXPECT_NE(r.err.find(word), std::string::npos) << r.err;
  if (c.status != 0) {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(fs::exists(dir / "out.mp4"));
  } else {
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(c.says.empty() ? 1 : 2)) << r.err;
    EXPECT_TRUE(fs::exists(dir / "out.mp4"));
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, HostilePicture, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& p) { return p.param.label; });

}  // namespace
