// trevo play while the desktop changes under it, under each sound server
// installed (PulseAudio, and PipeWire through pipewire-pulse): the server
// killed and started again during playback and during capture, the
// default output changed, the X server gone, the window closed by the
// window manager, q and Ctrl-C. Each fault has the lines it must say, the
// exit status and a time limit; everything runs on private servers.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/common/frame_timing.h"
#include "tests/host/trevo_harness.h"
#include "tests/play/play_harness.h"

namespace trevo::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const FrameRate k30{30, 1};

// What a fault's steps work with.
struct LiveRun {
  SoundServer& sound;
  XServer* x;
  Child& trevo;
  std::filesystem::path folder;
  std::filesystem::path log;
  std::filesystem::path err;

  std::vector<LoggedFrame> frames() const { return readFrameLog(log); }

  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) const
  {
    const auto until = Clock::now() + timeout;
    while (!done()) {
      if (Clock::now() >= until || trevo.wait(0ms)) return done();
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }
  // The line has been said `times` times.
  bool said(const std::string& text, std::size_t times = 1) const
  {
    const std::string all = readText(err);
    std::size_t count = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count >= times;
  }
  void waitForLine(const std::string& text, std::size_t times = 1, std::chrono::milliseconds timeout = 8s) const
  {
    ASSERT_TRUE(waitFor([&] { return said(text, times); }, timeout)) << "no \"" << text << "\" (" << times << ") in:\n"
                                                                     << readText(err);
  }
  // More frames shown than now, by `more`.
  void waitForFrames(std::size_t more, std::chrono::milliseconds timeout = 10s) const
  {
    const std::size_t now = frames().size();
    ASSERT_TRUE(waitFor([&] { return frames().size() >= now + more; }, timeout))
        << "the picture stopped at " << frames().size() << " frames:\n"
        << readText(err);
  }
  std::size_t framesWithBand(int low, int high, std::size_t from) const
  {
    const auto all = frames();
    return static_cast<std::size_t>(
        std::count_if(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end(),
                      [&](const LoggedFrame& f) { return f.band >= low && f.band <= high; }));
  }
  int xdotool(const std::vector<std::string>& args) const
  {
    std::vector<std::string> argv{"xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, {{"DISPLAY", x->display()}}, folder / "xdotool");
  }
  std::string window() const
  {
    for (int i = 0; i < 100; ++i) {
      if (xdotool({"search", "--onlyvisible", "--name", "^trevo: "}) == 0) {
        std::string id = readText(folder / "xdotool" / "stdout.txt");
        id = id.substr(0, id.find('\n'));
        if (!id.empty()) return id;
      }
      std::this_thread::sleep_for(20ms);
    }
    return {};
  }
};

struct Fault {
  const char* name;
  std::vector<std::string> args;  // after `trevo play`
  bool window;                    // on a private X server; else SDL's dummy video
  std::function<void(LiveRun&)> steps;
  std::vector<std::string> lines;  // on standard error, each at least once
  int status;
  std::chrono::milliseconds limit;  // from the end of the steps to the exit
  std::function<void(LiveRun&)> check = nullptr;
};

class PlayLiveFaults : public ::testing::TestWithParam<SoundServerKind> {};

TEST_P(PlayLiveFaults, EachFaultIsSaidAndNothingHangs)
{
  ScratchFolder folder;
  std::filesystem::create_directories(folder / "xdotool");
  const auto song = folder / "song.wav";
  makeAudio(song, "sine=frequency=500:duration=9");
  const auto tone = folder / "tone.wav";
  makeAudio(tone, "sine=frequency=1000:duration=30");

  // After the frames are logged and the first frame of the tone is known.
  const auto toneShows = [](LiveRun& run, std::size_t from) {
    EXPECT_TRUE(run.waitFor([&] { return run.framesWithBand(11, 12, from) >= 10; }, 10s))
        << "the tone never showed after frame " << from;
  };

  const std::vector<Fault> faults = {
      {"the server killed during playback and started again, three times",
       {song.string(), "--quit-at-end"},
       false,
       [](LiveRun& run) {
         run.waitForFrames(10);
         for (std::size_t i = 1; i <= 3; ++i) {
           run.sound.stop();
           run.waitForLine("sound: the output went away", i);
           std::this_thread::sleep_for(1200ms);
           run.sound.start();
           run.waitForLine("sound: the output is back; playing on from", i);
           run.waitForFrames(10);
         }
       },
       {"trevo: warning: sound: the output went away (did the sound server stop?); trying again every second"},
       0,
       15s,
       [](LiveRun& run) {
         // Every frame of the song, in order, each once.
         const auto frames = run.frames();
         ASSERT_FALSE(frames.empty());
         EXPECT_EQ(frames.back().frame, frameCount(9 * kWorkingRate, k30) - 1);
         for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GT(frames[i].frame, frames[i - 1].frame);
       }},
      {"the server killed during capture and started again",
       {"--capture", "--duration", "30"},
       false,
       [&](LiveRun& run) {
         run.waitForFrames(10);
         run.sound.stop();
         run.waitForLine("capture: \"Monitor of test_sink\" went away (did the sound server stop?)");
         run.sound.start();
         run.waitForLine("capture: the sound server is back; capturing \"Monitor of test_sink\"");
         const std::size_t back = run.frames().size();
         Child player = run.sound.play(tone, "test_sink");
         toneShows(run, back);
         run.trevo.signal(SIGINT);
       },
       {"trevo: interrupted"},
       130,
       2s},
      {"the default output changed during capture",
       {"--capture", "--duration", "30"},
       false,
       [&](LiveRun& run) {
         run.waitForFrames(10);
         ASSERT_EQ(run.sound.pactl({"load-module", "module-null-sink", "sink_name=other_sink",
                                    "sink_properties=device.description=other_sink"}),
                   0);
         ASSERT_EQ(run.sound.pactl({"set-default-sink", "other_sink"}), 0);
         run.waitForLine("capture: the default output changed; capturing \"Monitor of other_sink\"");
         const std::size_t moved = run.frames().size();
         Child player = run.sound.play(tone, "other_sink");
         toneShows(run, moved);
         run.trevo.signal(SIGINT);
       },
       {},
       130,
       2s},
      {"Ctrl-C while the server is gone",
       {song.string()},
       false,
       [](LiveRun& run) {
         run.waitForFrames(5);
         run.sound.stop();
         run.waitForLine("sound: the output went away");
         run.trevo.signal(SIGINT);
       },
       {"trevo: interrupted (SIGINT)"},
       130,
       1s},
      {"q quits at once",
       {song.string()},
       true,
       [](LiveRun& run) {
         run.waitForFrames(5);
         // The window can be replaced while SDL sets up its renderer.
         int status = -1;
         for (int i = 0; i < 10 && status != 0; ++i) status = run.xdotool({"key", "--window", run.window(), "q"});
         ASSERT_EQ(status, 0);
       },
       {},
       0,
       1s},
      {"the window closed by the window manager",
       {song.string()},
       true,
       [](LiveRun& run) {
         run.waitForFrames(5);
         // evilwm's close: the pointer over the window, then Ctrl+Alt+Esc.
         ASSERT_EQ(run.xdotool({"mousemove", "--window", run.window(), "20", "20"}), 0);
         std::this_thread::sleep_for(100ms);
         ASSERT_EQ(run.xdotool({"key", "ctrl+alt+Escape"}), 0);
       },
       {},
       0,
       2s},
      {"the X server gone",
       {song.string()},
       true,
       [](LiveRun& run) {
         run.waitForFrames(5);
         run.x->stop();
       },
       {"trevo: the X server :"},
       1,
       3s},
  };

  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    const auto dir = folder / ("case" + std::to_string(&fault - faults.data()));
    std::filesystem::create_directories(dir / "xdotool");
    SoundServer sound(GetParam(), dir);
    std::optional<XServer> x;
    if (fault.window) x.emplace(640, 480, dir);

    Environment env{{"LSAN_OPTIONS", "suppressions=" TREVO_LSAN_SUPPRESSIONS}, {"SDL_AUDIODRIVER", "pulseaudio"}};
    env.insert(env.end(), sound.environment().begin(), sound.environment().end());
    if (x) {
      // SDL's own renderer, without a software GL (whose driver, unloaded
      // before the leak check, leaves allocations no one can name).
      env.insert(env.end(), {{"SDL_VIDEODRIVER", "x11"},
                             {"SDL_RENDER_DRIVER", "software"},
                             {"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                             {"DISPLAY", x->display()}});
    } else {
      env.push_back({"SDL_VIDEODRIVER", "dummy"});
    }
    std::vector<std::string> argv{TREVO_EXE, "play",         "--size",
                                  "160x120", "--log-frames", (dir / "frames.txt").string()};
    argv.insert(argv.end(), fault.args.begin(), fault.args.end());
    Child trevo(argv, env, dir / "trevo.out", dir / "trevo.err");
    LiveRun run{sound, x ? &*x : nullptr, trevo, dir, dir / "frames.txt", dir / "trevo.err"};

    fault.steps(run);
    const auto status = trevo.wait(fault.limit);
    ASSERT_TRUE(status) << "still running " << fault.limit.count() << " ms after the last step:\n" << readText(run.err);
    EXPECT_EQ(*status, fault.status) << readText(run.err);
    for (const std::string& line : fault.lines)
      EXPECT_TRUE(run.said(line)) << line << " not in:\n" << readText(run.err);
    if (fault.check) fault.check(run);
  }
}

INSTANTIATE_TEST_SUITE_P(SoundServers, PlayLiveFaults, ::testing::ValuesIn(installedSoundServers()),
                         [](const auto& kind) { return std::string(soundServerName(kind.param)); });

}  // namespace
}  // namespace trevo::test
