// The frame renderer: the audio level, the ribbon, the camera's orbit, how
// each kind of particle is drawn, and what a refused call leaves alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "raster/glow_sprite.h"
#include "scene_fixture.h"
#include "tests/raster/sparse_frame.h"

namespace trevo::test {
namespace {

// Renders synthetic audio and checks the outcome in the global scene and in pixel buffers.
// RenderTest begins each test with a fresh scene and resets it afterwards. Level, clock and spin
// carry over from frame to frame, so cases that need a known start call FreshInit again or restore
// a ModuleState snapshot. DrawParticleTest works below the scene: it draws one particle into one
// buffer, makes the equivalent writer calls into a second, and requires the two to match exactly.
class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override { FreshInit(); }
  void TearDown() override { ResetScene(); }
};

TEST_F(RenderTest, FirstFrameCameraKeys)
{
  Frame frame(640, 480, 640);
  ASSERT_EQ(frame.Render(Silence()), 1);
  const Camera& camera = scene.camera;
  EXPECT_EQ(camera.eyePath[0].x, 0.0f);
  EXPECT_EQ(camera.eyePath[0].y, -400.0f);
  EXPECT_EQ(camera.eyePath[0].z, 400.0f);
  EXPECT_EQ(camera.targetPath[0].x, -170.0f);
  EXPECT_EQ(camera.targetPath[0].y, 170.0f);
  EXPECT_EQ(camera.targetPath[0].z, 0.0f);
  EXPECT_EQ(camera.up.x, 0.0f);
  EXPECT_EQ(camera.up.y, 1.0f);
  EXPECT_EQ(camera.up.z, -1.0f);
  // The position after the first frame agrees with key 0 of the eye path, checked here in y.
  EXPECT_EQ(camera.position.y, -400.0f);
  EXPECT_EQ(camera.planeOffset, 0.0f);
  EXPECT_EQ(camera.focalLength, 140.0f);
}

// Whole frames into buffers whose rows lie 2^31 words and more apart come out
// as the same frames stored compactly.
TEST_F(RenderTest, FramesPastTwoToThe31WordsMatchCompactOnes)
{
  if constexpr (!SparseFrame::Available()) GTEST_SKIP() << "32-bit build";
  for (const auto& shape : kWideShapes) {
    SparseFrame wide(shape.width, shape.height, shape.pitch);
    if (!wide.Mapped()) GTEST_SKIP() << "the system refused a sparse mapping";
    Frame compact(shape.width, shape.height, shape.width);
    // Both runs need the same starting state, because the three frames build on each other;
    // without the second FreshInit the wide run would start three frames late.
    FreshInit();
    for (int n = 0; n < 3; ++n) ASSERT_EQ(compact.Render(MusicLike(n)), 1);
    FreshInit();
    for (int n = 0; n < 3; ++n) {
      const AudioFrame audio = MusicLike(n);
      ASSERT_EQ(SceneRender(wide.Pixels(), shape.width, shape.height, shape.pitch, &audio), 1);
    }
    // At least one compact pixel must be non-zero, or the match below could be between two empty
    // pictures.
    ASSERT_NE(std::count(compact.pixels.begin(), compact.pixels.end(), 0u), std::ssize(compact.pixels));
    ASSERT_EQ(wide.Compact(), compact.pixels) << shape.width << "x" << shape.height << " pitch " << shape.pitch;
  }
}

struct ScreenFit {
  int width, height;
  float scaleX, scaleY, centreX, centreY;
};

TEST_F(RenderTest, ScreenMappingFollowsTheBuffer)
{
  // The scales are width / 320 and height / 240, while the centre is half the size in whole
  // pixels. For 639x479 that gives 639 / 320 = 1.996875 and 479 / 240 = 1.99583, but a centre of
  // 319, 239 and not 319.5, 239.5.
  for (const ScreenFit& fit :
       {ScreenFit{320, 240, 1.0f, 1.0f, 160.0f, 120.0f}, ScreenFit{640, 480, 2.0f, 2.0f, 320.0f, 240.0f},
        ScreenFit{639, 479, 1.996875f, 1.99583345f, 319.0f, 239.0f}}) {
    Frame frame(fit.width, fit.height, fit.width);
    ASSERT_EQ(frame.Render(Silence()), 1);
    EXPECT_FLOAT_EQ(scene.camera.scaleX, fit.scaleX) << fit.width;
    EXPECT_FLOAT_EQ(scene.camera.scaleY, fit.scaleY) << fit.height;
    EXPECT_EQ(scene.camera.centreX, fit.centreX);
    EXPECT_EQ(scene.camera.centreY, fit.centreY);
  }
}

TEST_F(RenderTest, SilenceKeepsTheLevelAtZeroAndTheRibbonPlain)
{
  Frame frame(320, 240, 320);
  ASSERT_EQ(frame.Render(Silence()), 1);
  EXPECT_EQ(scene.level, 0.0f);
  // Particle k + 128 * j is step k of arm j. Step 0 is left out because it sits at the origin and
  // its first particle is replaced by the centre glow.
  for (int k = 1; k < 128; ++k) {
    const bool glow = k == 50 || k == 114;
    for (int j = 0; j < 6; ++j) {
      const Particle& p = scene.particles[k + 128 * j];
      const ParticleKind kinds[6] = {Red, Red, Green, Green, Blue, Blue};
      EXPECT_EQ(p.kind, glow ? Glow : kinds[j]) << k << "/" << j;
      // A glow step has a quarter of the plain intensity 512 - 4 * k: step 50 gives 312 / 4 = 78
      // and step 114 gives 56 / 4 = 14.
      EXPECT_EQ(p.intensity, glow ? (k == 50 ? 78 : 14) : 512 - 4 * k) << k << "/" << j;
      if (glow) {
        EXPECT_EQ(p.sprite, GlowSprite);
      }
      const double radius = std::sqrt(double{p.x} * p.x + double{p.y} * p.y + double{p.z} * p.z);
      EXPECT_NEAR(radius, 4.0 * k, 4e-6 * k) << k << "/" << j;
    }
  }
}

TEST_F(RenderTest, LevelFromSamplesAndBands)
{
  // Two channels of four samples make the factor 8. For sample 100 and band -50 the sum is 8 * 50
  // * 100 = 40,000, times 0.0025 is 100, and a sixteenth of that is 6.25. Band -128 has to count
  // as 128, which does not fit a signed byte, so the magnitude must be taken in a wider type.
  struct Case {
    std::int8_t sample, band;
    float level;
  };
  // sum = 8 * |band| * sample; level = |sum * 0.0025| / 16 from level 0.
  for (const Case& c : {Case{100, -50, 6.25f}, Case{-100, -50, 6.25f}, Case{-100, 50, 6.25f}, Case{127, -128, 20.32f},
                        Case{0, 100, 0.0f}}) {
    FreshInit();
    AudioFrame audio = Silence();
    for (int ch = 0; ch < 2; ++ch) {
      for (int m = 0; m < 4; ++m) {
        audio.samples[ch][m] = c.sample;
        audio.bands[ch][m] = c.band;
      }
    }
    Frame frame(320, 240, 320);
    ASSERT_EQ(frame.Render(audio), 1);
    EXPECT_FLOAT_EQ(scene.level, c.level) << int{c.sample} << " " << int{c.band};
  }
  // The 6.25 level swells the radius by 1.15625.
  FreshInit();
  AudioFrame audio = Silence();
  for (int ch = 0; ch < 2; ++ch) {
    for (int m = 0; m < 4; ++m) {
      audio.samples[ch][m] = 100;
      audio.bands[ch][m] = -50;
    }
  }
  Frame frame(320, 240, 320);
  frame.Render(audio);
  ASSERT_EQ(scene.level, 6.25f);
  // Step 100 of the first arm has a radius of 400 in silence. With the level at 6.25 it must be
  // 462.5 in this same frame, so the new level takes effect before the ribbon is placed.
  const Particle& p = scene.particles[100];
  const double radius = std::sqrt(double{p.x} * p.x + double{p.y} * p.y + double{p.z} * p.z);
  EXPECT_NEAR(radius, 400.0 * 1.15625, 1e-3);
}

TEST_F(RenderTest, LevelIsAnExponentialAverage)
{
  // A silent frame adds nothing and keeps 15/16 of the old level. Both results are exact in float,
  // hence the plain equality.
  scene.level = 16.0f;
  Frame frame(320, 240, 320);
  frame.Render(Silence());
  EXPECT_EQ(scene.level, 15.0f);  // x 0.9375
  frame.Render(Silence());
  EXPECT_EQ(scene.level, 14.0625f);
}

TEST_F(RenderTest, AudioBytesAreSigned)
{
  // In the first row 0x80 must read as -128: the products sum to -2,800, times 0.0025 is -7, and 7
  // / 16 = 0.4375. Read as 128 they would sum to 22,800 and give 3.5625. The same total would come
  // from taking magnitudes product by product, so the row also pins the absolute value to the
  // finished sum.
  struct Case {
    std::uint8_t sample0, band0, sample1, band1;
    float level;
    std::int32_t originIntensity;  // particle 128: 512 - samples[0][0]
  };
  for (const Case& c : {Case{0x80, 100, 100, 100, 0.4375f, 640},  // -12800 + 10000
                        Case{100, 0xFF, 0, 0, 0.015625f, 412},    // |-1| * 100
                        Case{0xFF, 0, 0, 0, 0.0f, 513}}) {
    FreshInit();
    AudioFrame audio = Silence();
    // Copying the raw byte sets the exact bit pattern, with no conversion from unsigned to signed
    // in between.
    std::memcpy(&audio.samples[0][0], &c.sample0, 1);
    std::memcpy(&audio.bands[0][0], &c.band0, 1);
    std::memcpy(&audio.samples[0][1], &c.sample1, 1);
    std::memcpy(&audio.bands[0][1], &c.band1, 1);
    Frame frame(320, 240, 320);
    ASSERT_EQ(frame.Render(audio), 1);
    EXPECT_FLOAT_EQ(scene.level, c.level);
    EXPECT_EQ(scene.particles[128].intensity, c.originIntensity);
  }
}

TEST_F(RenderTest, AfterEveryFrameTheCentreIsAGlowAndStepZeroSitsAtTheOrigin)
{
  Frame frame(320, 240, 320);
  for (int n = 0; n < 5; ++n) {
    const AudioFrame audio = MusicLike(n);
    ASSERT_EQ(frame.Render(audio), 1);
    const Particle& centre = scene.particles[0];
    EXPECT_EQ(centre.x, 0.0f);
    EXPECT_EQ(centre.y, 0.0f);
    EXPECT_EQ(centre.z, 0.0f);
    EXPECT_EQ(centre.intensity, 300);
    EXPECT_EQ(centre.kind, Glow);
    EXPECT_EQ(centre.sprite, GlowSprite);
    const ParticleKind kinds[5] = {Red, Green, Green, Blue, Blue};
    for (int j = 1; j < 6; ++j) {
      // Arm 0 is missing from this loop because its step 0 is the centre glow checked above.
      const Particle& p = scene.particles[128 * j];
      EXPECT_EQ(p.kind, kinds[j - 1]);
      EXPECT_EQ(p.intensity, 512 - audio.samples[0][0]);
      // Adding magnitudes keeps coordinates of opposite sign from cancelling out to zero.
      EXPECT_EQ(std::fabs(p.x) + std::fabs(p.y) + std::fabs(p.z), 0.0f);
    }
  }
}

TEST_F(RenderTest, GlowStepIntensityTruncatesTowardZero)
{
  // The intensity is d / 4 rounded toward zero. Sample 61 gives d = -5 and so -1, where an
  // arithmetic shift right by 2 would give -2; sample 64 gives d = -8 and exactly -2.
  struct Case {
    std::int8_t sample;  // samples[0][228], step 114: d = 56 - sample
    std::int32_t intensity;
  };
  for (const Case& c : {Case{0, 14}, Case{56, 0}, Case{60, -1}, Case{61, -1}, Case{62, -1}, Case{63, -1}, Case{64, -2},
                        Case{-128, 46}}) {
    FreshInit();
    AudioFrame audio = Silence();
    audio.samples[0][228] = c.sample;
    Frame frame(320, 240, 320);
    ASSERT_EQ(frame.Render(audio), 1);
    for (int j = 0; j < 6; ++j) {
      EXPECT_EQ(scene.particles[114 + 128 * j].intensity, c.intensity) << int{c.sample};
    }
  }
}

TEST_F(RenderTest, AdvancesClockAndSpin)
{
  Frame frame(320, 240, 320);
  for (int n = 1; n <= 3; ++n) {
    ASSERT_EQ(frame.Render(MusicLike(n)), 1);
    // The steps are the same for each frame whatever the audio holds. These sums are small whole
    // numbers, so float holds them exactly.
    EXPECT_EQ(scene.time, 3.0 * n);
    EXPECT_EQ(scene.spinX, 550.0 * n);
    EXPECT_EQ(scene.spinY, 300.0 * n);
    EXPECT_EQ(scene.spinZ, 430.0 * n);
  }
}

// A snapshot of everything the module keeps: the scene (the camera's key
// blocks are compared through their contents) and the frame target.
struct ModuleState {
  // Inside this struct a bare scene means this member; the live one has to be written ::scene.
  Scene scene;
  FrameTarget target;
  Vector3 eyeKey, targetKey;

  static ModuleState Take()
  {
    ModuleState state;
    // The byte copy takes the camera's path pointers but not what they point to, so key 0 of each
    // path is saved separately below.
    std::memcpy(static_cast<void*>(&state.scene), &::scene, sizeof(Scene));
    state.target = frameTarget;
    state.eyeKey = ::scene.camera.eyePath[0];
    state.targetKey = ::scene.camera.targetPath[0];
    return state;
  }
  void Restore() const
  {
    // This puts the old path pointers back before the keys are written through them. A snapshot
    // can therefore be restored only while the key blocks it was taken from are still allocated.
    std::memcpy(static_cast<void*>(&::scene), &scene, sizeof(Scene));
    frameTarget = target;
    ::scene.camera.eyePath[0] = eyeKey;
    ::scene.camera.targetPath[0] = targetKey;
  }
  bool operator==(const ModuleState& other) const
  {
    // The comparison is bytewise: a changed path pointer counts as a difference, and so does -0
    // against +0.
    return std::memcmp(&scene, &other.scene, sizeof(Scene)) == 0 &&
           std::memcmp(&target, &other.target, sizeof target) == 0 &&
           std::memcmp(&eyeKey, &other.eyeKey, sizeof eyeKey) == 0 &&
           std::memcmp(&targetKey, &other.targetKey, sizeof targetKey) == 0;
  }
};

TEST_F(RenderTest, RefusedCallsChangeNothing)
{
  // One accepted frame comes first, so that the state and the pixels being guarded are no longer
  // those of a fresh start.
  Frame frame(320, 240, 320, 0x00102030);
  frame.Render(MusicLike(0));
  const ModuleState before = ModuleState::Take();
  const std::vector<std::uint32_t> pixels = frame.pixels;
  const AudioFrame audio = MusicLike(1);

  EXPECT_EQ(SceneRender(nullptr, 320, 240, 320, &audio), 0);
  EXPECT_EQ(SceneRender(nullptr, 320, 240, 320, nullptr), 0);
  EXPECT_EQ(SceneRender(frame.pixels.data(), 320, 240, 320, nullptr), 0);
  EXPECT_TRUE(ModuleState::Take() == before);
  EXPECT_EQ(frame.pixels, pixels);
}

TEST_F(RenderTest, EmptySizesDrawNothingButAdvance)
{
  struct Case {
    int width, height;
  };
  // Zero and negative sizes are accepted calls that return 1, unlike null pointers: the clock and
  // the spin move on as for a drawn frame. The fill has bits 24-31 set, so even a visit with
  // colour 0 would show.
  for (const Case& c : {Case{0, 240}, Case{320, 0}, Case{-5, 240}, Case{320, -1}}) {
    FreshInit();
    std::vector<std::uint32_t> pixels(320 * 240, 0xAB123456u);
    const AudioFrame audio = MusicLike(0);
    EXPECT_EQ(SceneRender(pixels.data(), c.width, c.height, 320, &audio), 1);
    EXPECT_EQ(pixels, std::vector<std::uint32_t>(320 * 240, 0xAB123456u)) << c.width << "x" << c.height;
    EXPECT_EQ(scene.time, 3.0f);
    EXPECT_EQ(scene.spinX, 550.0f);
  }
}

// Only samples[0][0..3], the even samples[0][i] up to 254, samples[1][0..3]
// and bands[ch][0..3] may move the picture.
TEST_F(RenderTest, OnlyTheBytesThatAreReadChangeThePicture)
{
  Frame warmup(320, 240, 320);
  warmup.Render(MusicLike(0));
  const ModuleState start = ModuleState::Take();
  const AudioFrame base = MusicLike(1);

  // Restoring first gives each call the same state and the same non-black background, which leaves
  // the audio as the one thing that can make two results differ.
  auto renderFrom = [&](const AudioFrame& audio) {
    start.Restore();
    Frame frame(320, 240, 320, 0x00081018);
    frame.Render(audio);
    return frame.pixels;
  };
  const std::vector<std::uint32_t> reference = renderFrom(base);

  AudioFrame ignored = base;
  ignored.header = 0x7FFFFFFF;
  for (int i = 0; i < 512; ++i) {
    // The first four samples feed the level. Step k of the ribbon reads sample 2 * k, which for k
    // up to 127 gives the even indices up to 254.
    const bool read0 = i < 4 || (i % 2 == 0 && i <= 254);
    // Inverting all bits changes the byte whatever its value was, so no ignored position goes
    // untested in this range.
    if (!read0) ignored.samples[0][i] = static_cast<std::int8_t>(~ignored.samples[0][i]);
    if (i >= 4) ignored.samples[1][i] = static_cast<std::int8_t>(-99);
  }
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 4; i < 256; ++i) ignored.bands[ch][i] = static_cast<std::int8_t>(-128);
  }
  EXPECT_EQ(renderFrom(ignored), reference);

  // And each kind of byte that is read does change it.
  struct Read {
    int ch, index;
    bool band;
  };
  for (const Read& r : {Read{0, 0, false}, Read{0, 3, false}, Read{0, 200, false}, Read{1, 2, false}, Read{0, 1, true},
                        Read{1, 3, true}}) {
    AudioFrame changed = base;
    std::int8_t& byte = r.band ? changed.bands[r.ch][r.index] : changed.samples[r.ch][r.index];
    // The new value has the opposite sign, or replaces zero, so it cannot equal the old one.
    byte = static_cast<std::int8_t>(byte > 0 ? -120 : 120);
    EXPECT_NE(renderFrom(changed), reference) << r.ch << "/" << r.index << (r.band ? " band" : "");
  }
}

// The spin accumulators only grow; past 2^31 the angles are still their
// truncated values modulo 65,536.
TEST_F(RenderTest, SpinAnglesBeyondTwoToThe31)
{
  const ModuleState start = ModuleState::Take();
  const float huge = 3.0e9f;  // 2,999,999,488 exactly
  // 2,999,999,488 is 45,776 * 65,536 + 23,552, so the reference spin is 23,552, which float holds
  // exactly.
  const auto low16 = static_cast<float>(static_cast<std::int64_t>(huge) % 65536);

  auto ribbonWith = [&](float spin) {
    start.Restore();
    scene.spinX = spin;
    scene.spinY = spin;
    scene.spinZ = spin;
    Frame frame(320, 240, 320);
    frame.Render(MusicLike(3));
    std::vector<float> positions;
    for (int i = 0; i < kRibbonParticles; ++i) {
      positions.push_back(scene.particles[i].x);
      positions.push_back(scene.particles[i].y);
      positions.push_back(scene.particles[i].z);
    }
    return positions;
  };
  EXPECT_EQ(ribbonWith(huge), ribbonWith(low16));
  // One unit more must move the ribbon, or the equality above would prove little. The unit is
  // added to the small value because floats near 3e9 lie 256 apart, and adding 1 there would be
  // lost.
  EXPECT_NE(ribbonWith(huge), ribbonWith(low16 + 1.0f));
}

// Each kind of particle, drawn once at a given screen position, against the
// writer calls that it must amount to.
class DrawParticleTest : public ::testing::Test {
 protected:
  static constexpr int kSide = 700;
  std::vector<std::uint32_t> drawn = std::vector<std::uint32_t>(kSide * kSide, 0);
  std::vector<std::uint32_t> expected = std::vector<std::uint32_t>(kSide * kSide, 0);

  // Draws through the code under test, then leaves the expected buffer as the target. The writer
  // calls that a test makes after Draw therefore land in expected; made before it, they would go
  // to another target.
  void Draw(const Particle& particle, Vector3 screen, float scaleX = 1.0f)
  {
    SetTarget(drawn.data(), kSide, kSide, kSide);
    DrawParticle(particle, screen, scaleX);
    SetTarget(expected.data(), kSide, kSide, kSide);
  }
  // The buffers die with the fixture, so the global target must not go on pointing into them.
  void TearDown() override { frameTarget = FrameTarget{}; }
};

TEST_F(DrawParticleTest, StarIsTwoGreyPointsDimmedByDepth)
{
  // Intensity 200 loses a quarter of the depth: 200 - 0.25 * 400 = 100, the same in all three
  // channels.
  Draw({0, 0, 0, 200, Star, nullptr}, {100.25f, 50.5f, 400.0f});
  SplatPoint(100.25f, 50.5f, 100.0f, 100.0f, 100.0f);
  // The 0.1 offset is added in double and rounded to float once, which the expected position has
  // to repeat for the pixels to match exactly.
  SplatPoint(static_cast<float>(100.25f + 0.1), static_cast<float>(50.5f + 0.1), 100.0f, 100.0f, 100.0f);
  EXPECT_EQ(drawn, expected);
  EXPECT_NE(drawn, std::vector<std::uint32_t>(kSide * kSide, 0));
}

TEST_F(DrawParticleTest, DimStarStillVisitsItsPixels)
{
  std::fill(drawn.begin(), drawn.end(), 0xFF000000u);
  // The brightness works out as 100 - 0.25 * 500 = -25, which must end up as colour 0 rather than
  // wrap round.
  Draw({0, 0, 0, 100, Star, nullptr}, {10.5f, 10.5f, 500.0f});
  // Colour 0, but the visited pixels get bits 24-31 cleared.
  EXPECT_EQ(drawn[10 * kSide + 10], 0u);
  EXPECT_EQ(drawn[11 * kSide + 11], 0u);
  EXPECT_EQ(drawn[9 * kSide + 9], 0xFF000000u);
}

TEST_F(DrawParticleTest, ColouredSquares)
{
  struct Case {
    ParticleKind kind;
    float r, g, b;
  };
  for (const Case& c : {Case{Red, 300, 0, 0}, Case{Green, 0, 300, 0}, Case{Blue, 0, 0, 300}}) {
    std::fill(drawn.begin(), drawn.end(), 0);
    std::fill(expected.begin(), expected.end(), 0);
    // The brightness is 400 - 0.25 * 400 = 300, put into a single channel. The four points stand
    // one pixel apart in a square, and their splats add up where they overlap.
    Draw({0, 0, 0, 400, c.kind, nullptr}, {200.3f, 100.7f, 400.0f});
    for (auto [x, y] :
         {std::pair{200.3f, 100.7f}, std::pair{201.3f, 100.7f}, std::pair{200.3f, 101.7f}, std::pair{201.3f, 101.7f}}) {
      SplatPoint(x, y, c.r, c.g, c.b);
    }
    EXPECT_EQ(drawn, expected) << c.kind;
  }
}

TEST_F(DrawParticleTest, GlowSizeFollowsDepthAndScale)
{
  // The sizes follow intensity * 150 * scaleX / depth, cut to a whole number: 78 * 150 / 200 =
  // 58.5 gives 58. The first two rows come out above 300 and are held at 300, their intensity. At
  // depth 45,001 the result is just under 1, so nothing is drawn, and a negative intensity draws
  // nothing either. The centre is cut toward zero too, so -0.5 becomes column 0.
  struct Case {
    std::int32_t intensity;
    float depth, scaleX, x;
    float size;  // 0: nothing drawn
    std::int32_t centre;
  };
  for (const Case& c :
       {Case{300, 100.0f, 1.0f, 350.0f, 300.0f, 350}, Case{300, 1e-30f, 1.0f, 350.0f, 300.0f, 350},  // q beyond 2^63
        Case{300, 300.0f, 1.0f, 350.0f, 150.0f, 350}, Case{300, 300.0f, 2.0f, 350.0f, 300.0f, 350},
        Case{78, 200.0f, 1.0f, 350.9f, 58.0f, 350}, Case{78, 200.0f, 1.0f, -0.5f, 58.0f, 0},
        Case{300, 45001.0f, 1.0f, 350.0f, 0.0f, 0}, Case{-1, 10.0f, 1.0f, 350.0f, 0.0f, 0}}) {
    std::fill(drawn.begin(), drawn.end(), 0);
    std::fill(expected.begin(), expected.end(), 0);
    Draw({0, 0, 0, c.intensity, Glow, GlowSprite}, {c.x, 340.0f, c.depth}, c.scaleX);
    if (c.size > 0) DrawSprite(c.centre, 340, c.size, GlowSprite);
    EXPECT_EQ(drawn, expected) << c.intensity << " at " << c.depth;
  }
}

TEST_F(DrawParticleTest, NotDrawn)
{
  // A NaN depth fails every ordered comparison, so a check for depth <= 0 would let it through,
  // while one that requires depth > 0 keeps it out.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    Particle particle;
    Vector3 screen;
  };
  for (const Case& c :
       {Case{{0, 0, 0, 254, Star, nullptr}, {100, 100, 0.0f}}, Case{{0, 0, 0, 254, Star, nullptr}, {100, 100, -3.0f}},
        Case{{0, 0, 0, 254, Star, nullptr}, {100, 100, nan}}, Case{{0, 0, 0, 300, Glow, GlowSprite}, {100, 100, -0.0f}},
        Case{{0, 0, 0, 254, 0, nullptr}, {100, 100, 10.0f}}, Case{{0, 0, 0, 254, 6, nullptr}, {100, 100, 10.0f}}}) {
    Draw(c.particle, c.screen);
    // Nothing is ever written to expected here, so this asks for an all-black buffer.
    EXPECT_EQ(drawn, expected) << c.particle.kind << " at depth " << c.screen.z;
  }
}

TEST_F(DrawParticleTest, ShallowDepthIsDrawn)
{
  Draw({0, 0, 0, 254, Star, nullptr}, {100.0f, 100.0f, 0.1f});
  // Any depth above zero counts, however small. The dimming is worked out in double from the float
  // 0.1 and then rounded once, giving about 253.975.
  const auto b = static_cast<float>(254 - 0.25 * double{0.1f});
  SplatPoint(100.0f, 100.0f, b, b, b);
  SplatPoint(static_cast<float>(100.0f + 0.1), static_cast<float>(100.0f + 0.1), b, b, b);
  EXPECT_EQ(drawn, expected);
}

}  // namespace
}  // namespace trevo::test
