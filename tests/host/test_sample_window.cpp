// The sliding sample window: what it holds, where a limit ends it, and that
// dropping keeps the samples a later frame asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "host/audio/audio_source.h"
#include "host/audio/sample_window.h"

namespace {

// Feeds sample windows from tracks whose sample values equal their index, negated on the right, so
// a sample read back shows its own position and channel. One test fills, views and drops in step
// along a source that gives short reads; the other ends the audio by a limit. Floats hold whole
// numbers this small exactly, so plain equality is enough.
trevo::AudioTrack ramp(std::int64_t count)
{
  trevo::AudioTrack track;
  track.left.resize(static_cast<std::size_t>(count));
  std::iota(track.left.begin(), track.left.end(), 0.0f);
  track.right = track.left;
  for (float& x : track.right) x = -x;
  return track;
}

// A source that hands out at most a few samples per read, as a decoder may.
class Trickle final : public trevo::AudioSource {
 public:
  explicit Trickle(const trevo::AudioTrack& track) : inner_(track) {}
  std::size_t read(std::span<float> left, std::span<float> right) override
  {
    // Reaching 512 samples takes at least 14 such reads, so a fill can't rely on one.
    const std::size_t n = std::min<std::size_t>(left.size(), 37);
    return inner_.read(left.first(n), right.first(n));
  }
  std::optional<std::int64_t> expectedSamples() const override { return inner_.expectedSamples(); }

 private:
  trevo::TrackSource inner_;
};

TEST(SampleWindow, HoldsWhatAFrameAsksForAndDropsOnlyWhatIsBehind)
{
  const auto track = ramp(200000);
  Trickle source(track);
  trevo::SampleWindow window(source);
  for (std::int64_t from = 0; from < 200000; from += 1470) {
    window.fillTo(from + 512);
    const auto left = window.left(from, 512);
    const auto right = window.right(from, 512);
    // The last frame starts at 136 * 1470 = 199920, leaving a view of 80 samples.
    ASSERT_EQ(left.size(), static_cast<std::size_t>(std::min<std::int64_t>(512, 200000 - from)));
    ASSERT_EQ(left.front(), static_cast<float>(from));
    ASSERT_EQ(right.back(), -static_cast<float>(from + static_cast<std::int64_t>(right.size()) - 1));
    // This point lies 958 samples past the end asked of fillTo.
    window.dropBefore(from + 1470);
  }
  window.fillTo(300000);
  EXPECT_TRUE(window.ended());
  // Dropped samples still count.
  EXPECT_EQ(window.total(), 200000);
  EXPECT_TRUE(window.left(200000, 512).empty());
}

TEST(SampleWindow, LimitEndsTheAudio)
{
  const auto track = ramp(50000);
  // Starting at 1000 leaves 49000 samples, so the limit of 20000 is met first.
  trevo::TrackSource source(track, 1000);
  trevo::SampleWindow window(source, 20000);
  window.fillTo(1 << 20);
  EXPECT_TRUE(window.ended());
  EXPECT_EQ(window.total(), 20000);
  EXPECT_EQ(window.left(0, 1).front(), 1000.0f);
  EXPECT_EQ(window.left(19999, 10).size(), 1u);
}

}  // namespace
