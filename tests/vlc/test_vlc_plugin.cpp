// The plugin in libvlc.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/host/trevo_harness.h"
#include "tests/vlc/vlc_player.h"

namespace {

using trevo::test::VlcPlayer;

TEST(VlcPlugin, Explore)
{
  trevo::test::ScratchFolder dir;
  trevo::test::makeAudio(dir / "in.wav", "sine=frequency=330:duration=2", {"-ac", "2", "-c:a", "pcm_f32le"});
  VlcPlayer player(64, 48, {"--trevo-module=" TREVO_REAL_MODULE});
  const auto t0 = std::chrono::steady_clock::now();
  player.start(dir / "in.wav");
  player.waitForEnd();
  const auto t1 = std::chrono::steady_clock::now();
  const auto pictures = player.pictures();
  std::printf("%zu pictures in %.3f s, played %lld ms\n", pictures.size(),
              std::chrono::duration<double>(t1 - t0).count(), static_cast<long long>(player.playedMs()));
  if (!pictures.empty())
    std::printf("first at %.3f, last at %.3f\n", std::chrono::duration<double>(pictures.front().at - t0).count(),
                std::chrono::duration<double>(pictures.back().at - t0).count());
  for (const auto& line : player.log())
    if (line.find("trevo") != std::string::npos || line.rfind("error", 0) == 0) std::printf("%s\n", line.c_str());
}

}  // namespace
