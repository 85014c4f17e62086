// When a live host draws which frame: the frame scheduler (each index once,
// catching up to a cap), the due frame of a sound clock's position against
// its rule step by step, and the pacer of a host whose display keeps the
// time (OBS's canvas).
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

#include "host/audio/audio_record.h"
#include "host/common/frame_timing.h"
#include "host/schedule/due_frame.h"
#include "host/schedule/frame_pacer.h"
#include "host/schedule/frame_scheduler.h"

namespace trevo {
namespace {

// --- the frame schedule

TEST(FrameScheduler, RendersEveryFrameOnceWhateverTheDisplayRate)
{
  // Passes at 60 Hz, 144 Hz and 24 Hz over two seconds of a 30 fps clock:
  // every frame index is rendered exactly once, in order.
  for (const double displayHz : {60.0, 144.0, 24.0}) {
    FrameScheduler scheduler;
    std::vector<std::int64_t> rendered;
    for (double t = 0; t < 2.0; t += 1.0 / displayHz) {
      const auto due = frameAtSample(secondsToSamples(t), FrameRate{30, 1});
      const FramePlan plan = scheduler.next(due);
      for (auto f = plan.first; f <= plan.last; ++f) rendered.push_back(f);
    }
    std::vector<std::int64_t> expected(static_cast<std::size_t>(scheduler.shown() + 1));
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(rendered, expected) << displayHz << " Hz";
    EXPECT_GE(scheduler.shown(), 58) << displayHz << " Hz";
    EXPECT_EQ(scheduler.skipped(), 0) << displayHz << " Hz";
  }
}

TEST(FrameScheduler, CatchesUpToTheCapThenSkipsTheOldest)
{
  FrameScheduler scheduler(4);
  EXPECT_EQ(scheduler.next(0).count(), 1);
  // A pass that the clock has not moved past draws nothing.
  EXPECT_TRUE(scheduler.next(0).empty());
  FramePlan plan = scheduler.next(3);
  EXPECT_EQ(plan.first, 1);
  EXPECT_EQ(plan.last, 3);
  EXPECT_EQ(plan.skipped, 0);
  // A stall of ten frames: the last four are drawn, six never are.
  plan = scheduler.next(13);
  EXPECT_EQ(plan.first, 10);
  EXPECT_EQ(plan.last, 13);
  EXPECT_EQ(plan.skipped, 6);
  EXPECT_EQ(scheduler.skipped(), 6);
  EXPECT_EQ(scheduler.rendered(), 8);
  // The clock going back (it should not) never redraws a frame.
  EXPECT_TRUE(scheduler.next(12).empty());
}

TEST(FrameScheduler, StopsAtAHeldFrameSoThatItIsShownByItself)
{
  FrameScheduler scheduler(4);
  scheduler.next(10);
  FramePlan plan = scheduler.next(13, 12);
  EXPECT_EQ(plan.first, 11);
  EXPECT_EQ(plan.last, 12);
  plan = scheduler.next(13, 12);  // held frame behind: no effect
  EXPECT_EQ(plan.first, 13);
  EXPECT_EQ(plan.last, 13);
}

// --- the pacer on a display's clock

constexpr std::uint64_t kNanoSecond = 1'000'000'000;

// Canvas frame c of a rate, on OBS's clock from an arbitrary origin.
std::uint64_t canvasTime(std::int64_t c, FrameRate rate)
{
  return 5 * kNanoSecond + static_cast<std::uint64_t>(c * rate.den * static_cast<std::int64_t>(kNanoSecond) / rate.num);
}

struct PaceCase {
  FrameRate canvas;
  std::optional<FrameRate> animation;
  std::vector<int> drawnPerCanvasFrame;  // for canvas frames 0, 1, 2, ...
};

TEST(FramePacer, DrawsModuleFramesAtTheAnimationRateOnAnyCanvas)
{
  const std::vector<PaceCase> cases = {
      {{60, 1}, FrameRate{30, 1}, {1, 0, 1, 0, 1, 0}}, {{30, 1}, FrameRate{30, 1}, {1, 1, 1, 1}},
      {{60, 1}, std::nullopt, {1, 1, 1, 1}},           {{24, 1}, FrameRate{30, 1}, {1, 1, 1, 1, 2, 1, 1, 1, 2}},
      {{30, 1}, FrameRate{60, 1}, {1, 2, 2, 2}},       {{60000, 1001}, FrameRate{30, 1}, {1, 0, 1, 0, 1}},
  };
  for (const auto& c : cases) {
    FramePacer pacer(c.canvas, c.animation);
    std::int64_t next = 0;
    for (std::size_t i = 0; i < c.drawnPerCanvasFrame.size(); ++i) {
      const PacedFrames f = pacer.advance(canvasTime(static_cast<std::int64_t>(i), c.canvas));
      EXPECT_EQ(f.count, c.drawnPerCanvasFrame[i]) << c.canvas.num << " fps canvas frame " << i;
      if (f.count > 0) {
        EXPECT_EQ(f.first, next);
      }
      EXPECT_EQ(f.skipped, 0);
      next += f.count;
    }
  }
}

TEST(FramePacer, ALaggingCanvasKeepsThePaceAndSkipsWhatIsTooOld)
{
  FramePacer pacer({60, 1}, FrameRate{30, 1});
  EXPECT_EQ(pacer.advance(canvasTime(0, {60, 1})).count, 1);
  // 0.2 s later (12 canvas frames skipped): 6 module frames due, 4 drawn.
  const PacedFrames late = pacer.advance(canvasTime(12, {60, 1}));
  EXPECT_EQ(late.count, kMaxCatchUp);
  EXPECT_EQ(late.skipped, 2);
  EXPECT_EQ(late.first, 3);
  EXPECT_EQ(late.first + late.count, 7);
  // The same canvas frame again, or a time jitter below half a frame: nothing.
  EXPECT_EQ(pacer.advance(canvasTime(12, {60, 1}) + 1'000'000).count, 0);
  // Module frame k's time is k / 30 s after the first canvas frame.
  EXPECT_EQ(pacer.frameTime(6), canvasTime(0, {60, 1}) + kNanoSecond / 5);
}

constexpr std::int64_t kSecond = kWorkingRate;

// --- the due frame

// The rule as a loop, step by step: the reference for dueFrame.
std::int64_t dueFrameStepByStep(std::int64_t position, FrameRate rate, const DueFrameLimits& limits)
{
  std::int64_t due = frameAtSample(position, rate);
  if (limits.end) {
    due = std::min(due, std::max<std::int64_t>(0, frameCount(*limits.end, rate) - 1));
  } else if (limits.decoded) {
    const std::int64_t whole = *limits.decoded - kRecordSamples;
    while (due > limits.shown && frameStartSample(due, rate) > whole) --due;
  }
  return due;
}

TEST(DueFrame, OnlyFramesInsideTheAudioAndDecodedWhole)
{
  const FrameRate rate{30, 1};
  const std::int64_t f10 = frameStartSample(10, rate);
  struct Case {
    const char* name;
    std::int64_t position;
    DueFrameLimits limits;
    std::int64_t due;
  };
  const Case cases[] = {
      {"capture: the clock's frame", f10 + 5, {}, 10},
      {"decoded ahead", f10, {std::nullopt, f10 + 10 * kRecordSamples, 9}, 10},
      {"record not whole yet: the one before", f10, {std::nullopt, f10 + kRecordSamples - 1, 8}, 9},
      {"never below what is shown", f10, {std::nullopt, 0, 8}, 8},
      {"past the end: the last frame", f10 * 3, {f10 + 1, f10 + 1, 9}, 10},
      {"an end on a frame's start: that frame is not in the audio", f10 * 3, {f10, f10, 9}, 9},
      {"nothing at all", 1000, {0, 0, -1}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(dueFrame(c.position, rate, c.limits), c.due) << c.name;
    EXPECT_EQ(dueFrameStepByStep(c.position, rate, c.limits), c.due) << c.name << " (reference)";
  }
}

TEST(DueFrame, AgreesWithTheStepByStepRuleOnRandomClocks)
{
  std::mt19937_64 random(26);
  const FrameRate rates[] = {{30, 1}, {30000, 1001}, {25, 1}, {60, 1}, {1, 1}};
  for (int i = 0; i < 20000; ++i) {
    const FrameRate rate = rates[i % 5];
    const std::int64_t position = static_cast<std::int64_t>(random() % (20 * kSecond)) - kSecond;
    DueFrameLimits limits;
    limits.shown = static_cast<std::int64_t>(random() % 400) - 1;
    if (random() % 3 == 0) limits.end = static_cast<std::int64_t>(random() % (20 * kSecond));
    if (random() % 4 != 0) limits.decoded = static_cast<std::int64_t>(random() % (20 * kSecond));
    ASSERT_EQ(dueFrame(position, rate, limits), dueFrameStepByStep(position, rate, limits))
        << "position " << position << " shown " << limits.shown;
  }
}

}  // namespace
}  // namespace trevo
