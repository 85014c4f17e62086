// The plug-in session on its own: the picture copied into any stride, the
// records as they go, and the session drawing what a Visualiser draws from
// the same samples, with the records it handed the module.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/plugin/frame_canvas.h"
#include "host/plugin/plugin_session.h"
#include "host/visual/loaded_visualiser.h"

namespace {

namespace fs = std::filesystem;

fs::path scratch(const std::string& name)
{
  const fs::path dir = fs::path(TEST_SCRATCH_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  fs::create_directories(dir);
  return dir / name;
}

std::vector<float> tone(int frame, double hz)
{
  std::vector<float> samples(512);
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] =
        static_cast<float>(0.6 * std::sin(hz * static_cast<double>(frame * 1470 + static_cast<int>(i)) / 7000));
  return samples;
}

TEST(FrameCanvas, CopiesEveryRowIntoAnyStrideAndLeavesThePaddingBe)
{
  trevo::FrameCanvas canvas;
  canvas.resize(5, 3);
  for (int i = 0; i < 15; ++i) canvas.pixels()[i] = 0x00010203u * static_cast<std::uint32_t>(i + 1);
  constexpr std::ptrdiff_t kStride = 5 * 4 + 12;
  std::vector<std::uint8_t> plane(3 * kStride, 0xEE);
  canvas.copyTo(plane.data(), kStride);
  for (int row = 0; row < 3; ++row) {
    for (int x = 0; x < 5; ++x) {
      std::uint32_t word = 0;
      std::memcpy(&word, plane.data() + row * kStride + x * 4, 4);
      EXPECT_EQ(word, canvas.pixels()[row * 5 + x]) << row << "," << x;
    }
    for (std::ptrdiff_t pad = 20; pad < kStride; ++pad)
      EXPECT_EQ(plane[static_cast<std::size_t>(row * kStride + pad)], 0xEE);
  }
  // The same size keeps the picture (the trails); a new one starts black.
  canvas.resize(5, 3);
  EXPECT_EQ(canvas.pixels()[14], 0x00010203u * 15);
  canvas.resize(4, 3);
  EXPECT_EQ(canvas.pixels()[11], 0u);
}

trevo::PluginSettings sessionSettings()
{
  trevo::PluginSettings s;
  s.module = TREVO_REAL_MODULE;
  s.moduleSetting = "the module property";
  s.trails = 0.8f;  // so each frame depends on the ones before
  s.gain = trevo::GainMode(trevo::GainMode::Kind::Follow);
  s.rate = {25, 1};
  return s;
}

// The session is the Visualiser's frames on a private image of the module,
// in a picture kept between frames, and the records it wrote are the ones
// the module was handed.
TEST(PluginSession, DrawsWhatAVisualiserDrawsAndWritesItsRecords)
{
  constexpr int kWidth = 64, kHeight = 48, kFrames = 30;
  trevo::PluginSettings settings = sessionSettings();
  settings.records = scratch("session.records");
  trevo::PluginSession session(settings);
  session.resize(kWidth, kHeight);
  EXPECT_TRUE(session.writesRecords());

  trevo::VisualiserSettings direct;
  direct.trails = settings.trails;
  direct.gain = settings.gain;
  direct.frameSeconds = settings.rate.seconds();
  trevo::LoadedVisualiser visualiser({TREVO_REAL_MODULE, trevo::ModuleInstance::Private}, direct);
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  std::vector<AudioFrame> handed;
  for (int n = 0; n < kFrames; ++n) {
    const auto left = tone(n, 440), right = tone(n, 660);
    session.draw(left, right);
    visualiser.render(pixels.data(), kWidth, kHeight, kWidth, left, right);
    ASSERT_EQ(std::memcmp(session.canvas().pixels(), pixels.data(), pixels.size() * 4), 0) << "frame " << n;
    handed.push_back(visualiser.lastRecord());
  }
  std::ifstream in(settings.records, std::ios::binary);
  std::vector<AudioFrame> written(kFrames + 1);
  in.read(reinterpret_cast<char*>(written.data()), static_cast<std::streamsize>(written.size() * sizeof(AudioFrame)));
  ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(kFrames * sizeof(AudioFrame)));
  for (std::size_t n = 0; n < handed.size(); ++n)
    EXPECT_EQ(std::memcmp(&written[n], &handed[n], sizeof(AudioFrame)), 0) << "record " << n;
}

// Without a module setting, $TREVO_MODULE, or one installed with the
// plug-in, the message names the plug-in's own setting.
TEST(PluginSession, NoModuleIsOneLineThatNamesThePlayersSetting)
{
  trevo::PluginSettings settings = sessionSettings();
  settings.module.clear();
  settings.programsFromPlugin = "no/such/programs";
  const char* saved = std::getenv("TREVO_MODULE");
  const std::string keep = saved != nullptr ? saved : "";
  unsetenv("TREVO_MODULE");
  try {
    trevo::PluginSession session(settings);
    ADD_FAILURE() << "found " << session.module();
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("(name the file with the module property or TREVO_MODULE)"), std::string::npos)
        << e.what();
  }
  if (saved != nullptr) setenv("TREVO_MODULE", keep.c_str(), 1);
}

}  // namespace
