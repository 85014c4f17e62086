// trevo.svp as a host sees it: loaded by file name, asked for its
// descriptor, and called only through the descriptor's entries.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "module_copy.h"

namespace trevo::test {
namespace {

// Loads private copies of the module, calls them through the descriptor, and checks the return
// values and the pixels that come back. Tests that draw call init once and then render several
// frames, so state built up inside a copy takes part in the comparison. Beat supplies repeatable
// input: a square wave of period 32 whose phase moves 3 samples a frame, with the first four bands
// much stronger than the rest.
AudioFrame Beat(int frame)
{
  AudioFrame audio;
  std::memset(&audio, 0, sizeof audio);
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < 512; ++i) {
      audio.samples[ch][i] = static_cast<std::int8_t>(((i + frame * 3) % 32 < 16) ? 70 : -70);
    }
    for (int i = 0; i < 256; ++i) audio.bands[ch][i] = static_cast<std::int8_t>(i < 4 ? 90 : 10);
  }
  return audio;
}

TEST(ModuleLibrary, DescriptorAsTheHostReadsIt)
{
  ModuleCopy module;
  const ModuleDescriptor* first = module.query()();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(module.query()(), first);  // the same static record every time
  EXPECT_EQ(first->version, 0);
  EXPECT_STREQ(first->displayName, "trevo v1.0 :: gendrax'99");
  EXPECT_EQ(std::strlen(first->displayName), 24u);
  EXPECT_EQ(first->requiredData, 7u);
  EXPECT_NE(first->init, nullptr);
  EXPECT_NE(first->render, nullptr);
  EXPECT_NE(first->extraEntry1, nullptr);
  EXPECT_EQ(first->extraEntry1, first->extraEntry2);
  EXPECT_EQ(module.symbol("SceneInit"), nullptr);  // nothing else is visible
  EXPECT_EQ(module.symbol("scene"), nullptr);
}

TEST(ModuleLibrary, ExtraEntriesAnswerOneWhateverTheyAreGiven)
{
  ModuleCopy module;
  const ModuleDescriptor& d = module.descriptor();
  EXPECT_EQ(d.extraEntry1(), 1);
  EXPECT_EQ(d.extraEntry2(), 1);
  // The same pointer takes differing counts and types of arguments, and the answer must not depend
  // on them.
  EXPECT_EQ(d.extraEntry1(7, "text", 2.5, nullptr), 1);
  EXPECT_EQ(d.extraEntry2(-1, -2, -3, -4, -5, -6, -7, -8), 1);
}

// Two copies of the module run the same frames; one of them also gets extra
// entry calls and refused render calls in between. The pictures must agree.
TEST(ModuleLibrary, ExtraEntriesAndRefusedCallsLeaveThePictureAlone)
{
  ModuleCopy plain;
  ModuleCopy disturbed;
  plain.descriptor().init();
  disturbed.descriptor().init();
  std::vector<std::uint32_t> a(320 * 240);
  std::vector<std::uint32_t> b(320 * 240);
  for (int frame = 0; frame < 4; ++frame) {
    const AudioFrame audio = Beat(frame);
    // Both buffers go back to black before each frame, so the comparison below sees one frame's
    // drawing, while the modules' own state runs on.
    std::fill(a.begin(), a.end(), 0u);
    std::fill(b.begin(), b.end(), 0u);
    const ModuleDescriptor& d = disturbed.descriptor();
    EXPECT_EQ(d.extraEntry1(frame, &audio), 1);
    EXPECT_EQ(d.render(nullptr, 320, 240, 320, &audio), 0);
    EXPECT_EQ(d.render(b.data(), 320, 240, 320, nullptr), 0);
    // This has to come before the accepted render into b, which would hide stray writes by the two
    // refused calls.
    EXPECT_EQ(b, std::vector<std::uint32_t>(320 * 240, 0u));
    EXPECT_EQ(d.extraEntry2(), 1);
    EXPECT_EQ(plain.descriptor().render(a.data(), 320, 240, 320, &audio), 1);
    EXPECT_EQ(d.render(b.data(), 320, 240, 320, &audio), 1);
    EXPECT_EQ(a, b) << "frame " << frame;
  }
  // Two black buffers would also have compared equal all along, so the last frame must show
  // something.
  EXPECT_NE(a, std::vector<std::uint32_t>(320 * 240, 0u));
}

TEST(ModuleLibrary, DrawsOnlyInsideWidthAndHeight)
{
  ModuleCopy module;
  const ModuleDescriptor& d = module.descriptor();
  d.init();
  // The buffer is larger than the picture both ways: 56 spare words end each row, and 10 spare
  // rows follow the last one.
  constexpr int kWidth = 200, kHeight = 150, kPitch = 256, kRows = 160;
  constexpr std::uint32_t kFill = 0x01020304u;
  std::vector<std::uint32_t> pixels(kPitch * kRows, kFill);
  for (int frame = 0; frame < 3; ++frame) {
    const AudioFrame audio = Beat(frame);
    ASSERT_EQ(d.render(pixels.data(), kWidth, kHeight, kPitch, &audio), 1);
  }
  int lit = 0;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kPitch; ++column) {
      const std::uint32_t p = pixels[static_cast<std::size_t>(row * kPitch + column)];
      if (column >= kWidth || row >= kHeight) {
        ASSERT_EQ(p, kFill) << column << "," << row;
      } else if (p != kFill) {
        ++lit;
        // The fill has 0x01 in its top byte, so a pixel drawn on has to lose that byte as well as
        // change.
        ASSERT_EQ(p >> 24, 0u);
      }
    }
  }
  EXPECT_GT(lit, 100);
}

}  // namespace
}  // namespace trevo::test
