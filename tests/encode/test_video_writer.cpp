// The writer in-process, many tiny frames through its encoder thread: each
// frame comes out once, in order, never a stale picture from an earlier
// round of its slots, however the caller and the encoder interleave.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/encode/video_writer.h"
#include "host/pixels/yuv420.h"

namespace {

namespace fs = std::filesystem;

TEST(VideoWriter, EveryFrameOnceAndInOrderThroughTheSlots)
{
  constexpr int kWidth = 16, kHeight = 8, kFrames = 20000;
  const fs::path file = fs::path(TEST_SCRATCH_DIR) / "order.y4m";
  fs::create_directories(file.parent_path());
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  // Frame n is one grey, n mod 256, and the caller reuses one buffer, as the
  // render loop does.
  const auto grey = [](int n) { return static_cast<std::uint32_t>(n % 256) * 0x010101u; };
  {
    trevo::VideoWriter writer(file, trevo::OutputKind::Y4m, trevo::VideoSettings{kWidth, kHeight, {}, {}, {}});
    for (int n = 0; n < kFrames; ++n) {
      std::fill(pixels.begin(), pixels.end(), grey(n));
      writer.writeVideoFrame(pixels.data(), kWidth);
    }
    writer.finish();
  }

  std::ifstream in(file, std::ios::binary);
  std::string line;
  std::getline(in, line);
  std::vector<std::uint8_t> got(kWidth * kHeight * 3 / 2), expected(got.size());
  for (int n = 0; n < kFrames; ++n) {
    std::getline(in, line);
    ASSERT_EQ(line, "FRAME") << "frame " << n;
    in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size()));
    std::fill(pixels.begin(), pixels.end(), grey(n));
    trevo::convertToYuv420Reference(
        trevo::Bgr0Image{pixels.data(), kWidth, kHeight, kWidth},
        trevo::Yuv420Planes{expected.data(), expected.data() + kWidth * kHeight,
                            expected.data() + kWidth * kHeight * 5 / 4, kWidth, kWidth / 2, kWidth / 2});
    ASSERT_EQ(got, expected) << "frame " << n << " is not its own picture";
  }
  EXPECT_EQ(in.peek(), EOF);
  fs::remove(file);
}

}  // namespace
