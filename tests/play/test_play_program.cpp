// trevo play run as a user runs it, headless: the sound goes to SDL's disk
// writer (which takes it at the pace of a sound card), the window to SDL's
// dummy driver or to a private Xvfb, and capture comes from a private
// PulseAudio server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_decoder.h"
#include "host/common/frame_timing.h"
#include "tests/host/trevo_harness.h"
#include "tests/play/play_harness.h"

namespace trevo::test {
namespace {

using namespace std::chrono_literals;

const FrameRate k30{30, 1};

// Every run of trevo: the sanitizer build leaves the system libraries'
// own leaks out of its report.
Environment base()
{
  return {{"LSAN_OPTIONS", "suppressions=" TREVO_LSAN_SUPPRESSIONS}};
}

Environment with(Environment env, const Environment& more)
{
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

// Sound to a file at a sound card's pace, a window nobody sees.
Environment headless(const std::filesystem::path& played)
{
  return with(base(),
              {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", played.string()}, {"SDL_VIDEODRIVER", "dummy"}});
}

std::vector<std::string> play(std::vector<std::string> args)
{
  args.insert(args.begin(), {TREVO_EXE, "play"});
  return args;
}

// What the disk writer received: interleaved stereo floats.
std::vector<float> readPlayed(const std::filesystem::path& file)
{
  const std::string bytes = readText(file);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

std::string lastLine(const std::string& text)
{
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const auto nl = t.rfind('\n');
  return nl == std::string::npos ? t : t.substr(nl + 1);
}

// Every frame shown is the frame of the audio heard while it was shown,
// give or take one, and indices only grow. A loaded machine (the sanitizer
// build beside other tests) may hold a few frames back by more, within
// what catching up allows; a clock that is wrong is off on every frame.
// closeShare: the share of frames that must be within one.
void expectInStep(const std::vector<LoggedFrame>& log, double closeShare = 0.9)
{
  ASSERT_FALSE(log.empty());
  std::size_t close = 0;
  for (std::size_t i = 0; i < log.size(); ++i) {
    const LoggedFrame& f = log[i];
    const std::int64_t heard = frameAtSample(f.position, k30);
    EXPECT_LE(std::abs(heard - f.frame), 5) << "frame " << f.frame << " shown at sample " << f.position;
    if (std::abs(heard - f.frame) <= 1) ++close;
    EXPECT_EQ(f.behind, heard - f.frame);
    if (i > 0) {
      EXPECT_GT(f.frame, log[i - 1].frame);
      EXPECT_GE(f.position, log[i - 1].position);
    }
  }
  EXPECT_GE(static_cast<double>(close), closeShare * static_cast<double>(log.size()))
      << "frames within one frame of the sound, of " << log.size();
}

TEST(PlayProgram, PlaysExactlyTheDecodedSamplesAndShowsEachFrameWithItsAudio)
{
  struct Case {
    const char* name;
    const char* lavfi;
    std::vector<std::string> extra;
  };
  // Distinct channels (a swap shows), starting loud (the start is found by
  // the first sound), one at the working rate and one resampled.
  const std::vector<Case> cases = {
      {"stereo.wav", "aevalsrc=0.5*sin(2*PI*440*t)+0.25|0.3*sin(2*PI*660*t)-0.2:s=44100:d=1.1", {"-c:a", "pcm_f32le"}},
      {"mono.flac", "aevalsrc=0.6*sin(2*PI*300*t)+0.3:s=48000:d=0.9", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const auto input = folder / c.name;
    makeAudio(input, c.lavfi, c.extra);
    const auto played = folder / "played.raw";
    const auto log = folder / "frames.txt";
    ASSERT_EQ(runProgram(play({input.string(), "--size", "320x240", "--quit-at-end", "--log-frames", log.string()}),
                         headless(played), folder.path()),
              0)
        << readText(folder / "stderr.txt");

    AudioDecoder decoder(input, DecoderOptions{});
    const AudioTrack expected = readAll(decoder);
    const std::vector<float> got = readPlayed(played);
    // The device may write silence before the first sample arrives.
    std::size_t start = 0;
    while (start < got.size() && got[start] == 0) ++start;
    start -= start % 2;
    const auto n = static_cast<std::size_t>(expected.sampleCount());
    ASSERT_GE(got.size(), start + 2 * n);
    std::size_t differ = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (got[start + 2 * i] != expected.left[i] || got[start + 2 * i + 1] != expected.right[i]) ++differ;
    }
    EXPECT_EQ(differ, 0u) << "of " << n;
    for (std::size_t i = start + 2 * n; i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << "after the end, at " << i;

    const std::vector<LoggedFrame> frames = readFrameLog(log);
    expectInStep(frames);
    EXPECT_EQ(frames.front().frame, 0);
    EXPECT_EQ(frames.back().frame, frameCount(expected.sampleCount(), k30) - 1);
  }
}

TEST(PlayProgram, DurationPlaysThatMuchOfTheDemoAndQuits)
{
  ScratchFolder folder;
  const auto log = folder / "frames.txt";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runProgram(play({"--duration", "0.6", "--size", "320x240", "--log-frames", log.string()}),
                       headless(folder / "played.raw"), folder.path()),
            0)
      << readText(folder / "stderr.txt");
  const std::vector<LoggedFrame> frames = readFrameLog(log);
  expectInStep(frames);
  EXPECT_EQ(frames.back().frame, 17);  // 0.6 s at 30 fps: frames 0 to 17
  // At the pace of the sound, not as fast as it can.
  EXPECT_GE(frames.back().wall, 0.5);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
}

TEST(PlayProgram, FailuresEndInOneLine)
{
  struct Case {
    std::vector<std::string> args;
    Environment env;
    const char* says;
    int status = 1;  // 2: the command line cannot be run as given
  };
  ScratchFolder folder;
  const auto played = folder / "played.raw";
  Environment noServer = headless(played);
  noServer.push_back({"SDL_AUDIODRIVER", ""});
  noServer.push_back({"PULSE_SERVER", "unix:" + (folder / "no-such-socket").string()});
  const std::vector<Case> cases = {
      {play({(folder / "missing.flac").string()}), headless(played), "missing.flac"},
      {play({"--capture"}), noServer, "--device NAME"},
      // SDL then tries ALSA, which lists every device it looked for.
      {play({"--duration", "0.5"}), noServer, "no sound output"},
      {play({"--device", "Mic"}), headless(played), "--device names a capture device", 2},
      {play({"--duration", "0.3", "--screenshot-at", "5", (folder / "late.png").string()}), headless(played),
       "--screenshot-at 5: the play stopped before that time"},
      {play({"--module", (folder / "none.svp").string()}), headless(played), "none.svp"},
      // No display and no driver asked for: SDL would fall back to one that
      // draws nowhere.
      {play({"--duration", "0.5"}),
       with(base(), {{"SDL_AUDIODRIVER", "disk"},
                     {"SDL_DISKAUDIOFILE", played.string()},
                     {"DISPLAY", ""},
                     {"WAYLAND_DISPLAY", ""},
                     {"SDL_VIDEODRIVER", ""}}),
       "no display for the window"},
  };
  for (const Case& c : cases) {
    const int status = runProgram(c.args, c.env, folder.path());
    const std::string err = readText(folder / "stderr.txt");
    const std::string line = lastLine(err);
    EXPECT_EQ(status, c.status) << err;
    EXPECT_EQ(line.rfind("trevo: ", 0), 0u) << err;
    EXPECT_NE(line.find(c.says), std::string::npos) << err;
    // Without a display, libwayland may say on its own that it found no
    // runtime folder.
    if (c.says != std::string("no display for the window")) {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line, trevo's own:\n" << err;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "late.png"));
  }
}

// --- in a window on a private X server

class PlayWindow : public ::testing::Test {
 protected:
  Environment windowed(const std::filesystem::path& played) const
  {
    // SDL's own renderer: what it draws is the same, without starting a
    // software GL.
    return with(base(), {{"SDL_AUDIODRIVER", "disk"},
                         {"SDL_DISKAUDIOFILE", played.string()},
                         {"SDL_VIDEODRIVER", "x11"},
                         {"SDL_RENDER_DRIVER", "software"},
                         {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                         {"DISPLAY", x_.display()}});
  }
  int xdotool(const std::vector<std::string>& args)
  {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, {{"DISPLAY", x_.display()}}, tools_.path());
  }
  std::string xdotoolOutput(const std::vector<std::string>& args)
  {
    xdotool(args);
    return readText(tools_ / "stdout.txt");
  }
  // SDL may replace its window as it sets up the renderer: looked up again
  // each time, by the start of its title.
  std::string findWindow(const std::string& title)
  {
    std::string window;
    for (int i = 0; i < 100 && window.empty(); ++i) {
      window = lastLine(xdotoolOutput({"search", "--onlyvisible", "--name", "^" + title}));
      if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return window;
  }
  void key(const std::string& title, const char* name)
  {
    int status = -1;
    for (int i = 0; i < 10 && status != 0; ++i) status = xdotool({"key", "--window", findWindow(title), name});
    ASSERT_EQ(status, 0) << readText(tools_ / "stderr.txt");
  }

  ScratchFolder folder_;
  ScratchFolder tools_;
  XServer x_{800, 600, folder_.path()};
};

TEST_F(PlayWindow, TheScreenshotIsTheSnapshotOfTheSameFrame)
{
  const auto input = folder_ / "song.wav";
  makeAudio(input, "aevalsrc=0.7*sin(2*PI*220*t)*sin(2*PI*3*t)|0.5*sin(2*PI*330*t):s=44100:d=1.2",
            {"-metadata", "title=Song"});
  const auto picture = folder_ / "picture.png";
  makeAudio(picture, "testsrc2=size=200x200:rate=1", {"-frames:v", "1"});
  struct Case {
    const char* name;
    std::vector<std::string> options;  // for both
    int pixelSize;
  };
  const std::vector<Case> cases = {
      {"plain", {}, 1},
      {"trails", {"--trails", "0.9"}, 1},
      {"pixel-size 2", {}, 2},
      {"picture, trails and text",
       {"--background", picture.string(), "--background-fit", "blur", "--trails", "0.9", "--text", "Now: {title}"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shot = folder_ / "shot.png";
    const auto reference = folder_ / "reference.png";
    // At 10 fps a frame is skipped (and the picture differs) only after a
    // stall of 0.4 s, even on a loaded machine.
    std::vector<std::string> args{input.string(),
                                  "--size",
                                  "320x240",
                                  "--fps",
                                  "10",
                                  "--screenshot-at",
                                  "0.8",
                                  shot.string(),
                                  "--quit-at-end",
                                  "--pixel-size",
                                  std::to_string(c.pixelSize)};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runProgram(play(args), windowed(folder_ / "played.raw"), folder_.path()), 0)
        << readText(folder_ / "stderr.txt");

    const std::string small = std::to_string(320 / c.pixelSize) + "x" + std::to_string(240 / c.pixelSize);
    std::vector<std::string> snapshot{
        TREVO_EXE, "snapshot", input.string(),     "--at", "0.8",    "--fps", "10", "--size",
        small,     "-o",       reference.string(), "-y",   "--quiet"};
    snapshot.insert(snapshot.end(), c.options.begin(), c.options.end());
    ASSERT_EQ(runProgram(snapshot, {}, folder_.path()), 0) << readText(folder_ / "stderr.txt");

    const auto shots = decodePictures(shot);
    const auto references = decodePictures(reference);
    ASSERT_EQ(shots.size(), 1u);
    ASSERT_EQ(references.size(), 1u);
    const Picture& s = shots[0];
    const Picture& r = references[0];
    ASSERT_EQ(s.width, 320);
    ASSERT_EQ(s.height, 240);
    EXPECT_GT(s.brightest(), 100);
    std::size_t differ = 0;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        for (int ch = 0; ch < 3; ++ch) {
          const auto at = static_cast<std::size_t>((y * s.width + x) * 3 + ch);
          const auto ref = static_cast<std::size_t>(((y / c.pixelSize) * r.width + x / c.pixelSize) * 3 + ch);
          if (s.rgb[at] != r.rgb[ref]) ++differ;
        }
      }
    }
    EXPECT_EQ(differ, 0u);
  }
}

TEST_F(PlayWindow, KeysPauseFullscreenAndQuit)
{
  const auto input = folder_ / "long.wav";
  makeAudio(input, "sine=frequency=500:duration=20");
  const auto log = folder_ / "frames.txt";
  Child trevo(play({input.string(), "--size", "320x240", "--log-frames", log.string()}),
              windowed(folder_ / "played.raw"), folder_ / "trevo.out", folder_ / "trevo.err");
  const auto framesLogged = [&] { return readFrameLog(log).size(); };
  const auto waitForFrames = [&](std::size_t n) {
    for (int i = 0; i < 500 && framesLogged() < n; ++i) std::this_thread::sleep_for(10ms);
    return framesLogged() >= n;
  };
  ASSERT_TRUE(waitForFrames(5)) << readText(folder_ / "trevo.err");
  const auto key = [&](const char* name) { PlayWindow::key("trevo: long.wav", name); };
  const auto findWindow = [&] { return PlayWindow::findWindow("trevo: long.wav"); };
  // Space: neither sound nor picture move on while paused, and they go on
  // from where they stood.
  key("space");
  std::this_thread::sleep_for(300ms);
  const std::vector<LoggedFrame> before = readFrameLog(log);
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(readFrameLog(log).size(), before.size()) << "frames shown while paused";
  key("space");
  ASSERT_TRUE(waitForFrames(before.size() + 5));
  const LoggedFrame resumed = readFrameLog(log)[before.size()];
  EXPECT_GE(resumed.wall - before.back().wall, 0.7);
  EXPECT_LT(resumed.position - before.back().position, kWorkingRate / 5) << "the clock ran on while paused";

  // f: the window fills the screen.
  key("f");
  std::string geometry;
  for (int i = 0; i < 100 && geometry.find("800x600") == std::string::npos; ++i) {
    std::this_thread::sleep_for(20ms);
    geometry = xdotoolOutput({"getwindowgeometry", findWindow()});
  }
  EXPECT_NE(geometry.find("800x600"), std::string::npos) << geometry;
  const std::size_t shown = framesLogged();
  EXPECT_TRUE(waitForFrames(shown + 3)) << "no frames after going fullscreen";

  // q: quits, cleanly.
  key("q");
  const auto status = trevo.wait(5s);
  ASSERT_TRUE(status) << "still running after q";
  EXPECT_EQ(*status, 0) << readText(folder_ / "trevo.err");
  // Going fullscreen makes a new, larger buffer and texture: a frame or two
  // may come late then.
  expectInStep(readFrameLog(log), 0.75);
}

TEST_F(PlayWindow, SeeksStayInsideTheTrackAndTheTitleSaysWhere)
{
  // The left channel tells the input's time: t / 100.
  const auto input = folder_ / "ramp.wav";
  makeAudio(input, "aevalsrc=t/100|0.3*sin(2*PI*400*t):s=44100:d=12", {"-c:a", "pcm_f32le"});
  const auto played = folder_ / "played.raw";
  const auto log = folder_ / "frames.txt";
  Child trevo(play({input.string(), "--size", "320x240", "--log-frames", log.string()}), windowed(played),
              folder_ / "trevo.out", folder_ / "trevo.err");
  for (int i = 0; i < 500 && readFrameLog(log).size() < 10; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(readFrameLog(log).size(), 10u) << readText(folder_ / "trevo.err");

  const auto title = [&] { return lastLine(xdotoolOutput({"getwindowname", findWindow("trevo: ramp.wav")})); };
  const auto key = [&](const char* name) { PlayWindow::key("trevo: ramp.wav", name); };
  // The title shows one of `texts` within a few seconds.
  const auto waitForTitle = [&](const std::vector<std::string>& texts) {
    std::string shown;
    for (int i = 0; i < 200; ++i) {
      shown = title();
      for (const std::string& t : texts) {
        if (shown == "trevo: ramp.wav | " + t) return;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "the title says \"" << shown << "\", not " << texts.front();
  };
  waitForTitle({"0:00 / 0:12", "0:01 / 0:12"});

  // A minute on, from a 12 s track: the end, where the picture stays.
  key("Up");
  waitForTitle({"0:12 / 0:12, the end"});
  const std::size_t atEnd = readFrameLog(log).size();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(readFrameLog(log).size(), atEnd) << "frames drawn past the end";
  EXPECT_EQ(title(), "trevo: ramp.wav | 0:12 / 0:12, the end");

  // Ten seconds back from the end is 0:02, and the sound goes on from there.
  key("Left");
  waitForTitle({"0:02 / 0:12", "0:03 / 0:12"});
  const std::size_t resumed = readFrameLog(log).size();
  for (int i = 0; i < 200 && readFrameLog(log).size() < resumed + 5; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(readFrameLog(log).size(), resumed + 5) << "no frames after seeking back from the end";
  // A minute back: the start.
  key("Down");
  waitForTitle({"0:00 / 0:12", "0:01 / 0:12"});
  key("q");
  const auto status = trevo.wait(5s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0) << readText(folder_ / "trevo.err");

  // What was heard: the start, silence at the end, then 2.00 s on exactly,
  // then the start again.
  const std::vector<float> got = readPlayed(played);
  std::vector<float> starts;  // the input time where each stretch of sound begins
  bool sounding = false;
  float last = 0;
  for (std::size_t i = 0; i + 1 < got.size(); i += 2) {
    const float v = got[i];
    const bool on = v != 0 || got[i + 1] != 0;
    if (on && (!sounding || v < last - 0.0001f || v > last + 0.0001f)) starts.push_back(v * 100);
    sounding = on;
    if (on) last = v;
  }
  ASSERT_GE(starts.size(), 3u);
  EXPECT_LT(starts[0], 0.01f);
  EXPECT_NEAR(starts[1], 2.0f, 1e-4f) << "the seek back from the end";
  EXPECT_LT(starts[2], 0.01f) << "the seek back to the start";
}

TEST_F(PlayWindow, OpensAtOnceWhileTheTrackGainIsMeasuredAndSaysSo)
{
  // Six hours at 4 kHz: seconds for the track gain's first pass, which the
  // window once waited for; under a second to make (silence).
  const auto input = folder_ / "long.flac";
  makeAudio(input, "anullsrc=sample_rate=4000:channel_layout=mono", {"-t", "21600"});
  const auto log = folder_ / "frames.txt";
  Child trevo(play({input.string(), "--size", "320x240", "--log-frames", log.string()}),
              windowed(folder_ / "played.raw"), folder_ / "trevo.out", folder_ / "trevo.err");
  // The picture runs, in step with the sound, while the pass does.
  for (int i = 0; i < 500 && readFrameLog(log).size() < 10; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(readFrameLog(log).size(), 10u) << "no picture while the track gain is measured\n"
                                           << readText(folder_ / "trevo.err");
  const std::string title = lastLine(xdotoolOutput({"getwindowname", findWindow("trevo: long.flac")}));
  EXPECT_EQ(title.rfind("trevo: long.flac | 0:0", 0), 0u) << title;
  EXPECT_NE(title.find(" / 6:00:00 | measuring the track gain"), std::string::npos) << title;
  expectInStep(readFrameLog(log));

  // Quitting does not wait for the pass either.
  key("trevo: long.flac", "q");
  const auto status = trevo.wait(5s);
  ASSERT_TRUE(status) << "still running after q";
  EXPECT_EQ(*status, 0) << readText(folder_ / "trevo.err");
}

// --- capture from a private sound server, under each one installed

class PlayCapture : public ::testing::TestWithParam<SoundServerKind> {};

TEST_P(PlayCapture, CapturesWhatTheSystemPlaysNotTheMicrophone)
{
  ScratchFolder folder;
  SoundServer sound(GetParam(), folder.path());
  sound.play440();
  const auto tone = folder / "tone.wav";
  makeAudio(tone, "sine=frequency=1000:duration=8");
  Child player = sound.play(tone, "test_sink");

  Environment env = with(base(), sound.environment());
  env.push_back({"SDL_VIDEODRIVER", "dummy"});
  env.push_back({"SDL_AUDIODRIVER", ""});
  const auto log = folder / "frames.txt";
  ASSERT_EQ(runProgram(play({"--capture", "--size", "320x240", "--duration", "2.5", "--log-frames", log.string()}), env,
                       folder.path()),
            0)
      << readText(folder / "stderr.txt");
  const std::vector<LoggedFrame> frames = readFrameLog(log);
  ASSERT_GE(frames.size(), 60u);
  // An idle null sink takes a while to start (less with paplay asking for
  // a short latency): from the first frame that shows the tone on, the
  // frames are the tone: 1 kHz is band 11 or 12 (86 Hz a band); the
  // microphone's 440 Hz would be band 5.
  const auto first = std::find_if(frames.begin(), frames.end(), [](const LoggedFrame& f) { return f.band == 12; });
  ASSERT_NE(first, frames.end()) << "the tone never showed";
  const auto after = frames.end() - first;
  EXPECT_GE(after, 15) << "the tone showed only at the end";
  const auto toneFrames =
      std::count_if(first, frames.end(), [](const LoggedFrame& f) { return f.band == 11 || f.band == 12; });
  EXPECT_GE(toneFrames, after * 9 / 10) << "of " << after;
  EXPECT_EQ(std::count_if(frames.begin(), frames.end(), [](const LoggedFrame& f) { return f.band == 5; }), 0);

  // The microphone by name, to show that the two are told apart.
  const auto micLog = folder / "mic.txt";
  ASSERT_EQ(runProgram(play({"--capture", "--device", "Monitor of fake_mic", "--size", "320x240", "--duration", "1.5",
                             "--log-frames", micLog.string()}),
                       env, folder.path()),
            0)
      << readText(folder / "stderr.txt");
  const std::vector<LoggedFrame> micFrames = readFrameLog(micLog);
  ASSERT_FALSE(micFrames.empty());
  EXPECT_EQ(micFrames.back().band, 5);

  ASSERT_EQ(runProgram(play({"--list-devices"}), env, folder.path()), 0);
  const std::string list = readText(folder / "stdout.txt");
  EXPECT_NE(list.find("Monitor of test_sink  (monitor)\n"), std::string::npos) << list;
  EXPECT_NE(list.find("Monitor of fake_mic  (monitor)\n"), std::string::npos) << list;
}

INSTANTIATE_TEST_SUITE_P(SoundServers, PlayCapture, ::testing::ValuesIn(installedSoundServers()),
                         [](const auto& kind) { return std::string(soundServerName(kind.param)); });

}  // namespace
}  // namespace trevo::test
