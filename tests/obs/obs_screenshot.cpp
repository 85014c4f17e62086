// Retakes the README's picture of the trevo source in a scene: a headless
// OBS at 1280 x 720, 30 fps, with a background picture, a media source
// playing AUDIO, the trevo source following it with light over the scene,
// and a title; the canvas's frame after SECONDS written as a PNG.
//
//   obs_screenshot AUDIO BACKGROUND.png OUT.png [SECONDS]
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include "host/encode/video_writer.h"
#include "tests/obs/obs_harness.h"

int main(int argc, char** argv)
{
  using namespace trevo;
  using namespace trevo::test;
  if (argc < 4) {
    std::fprintf(stderr, "usage: obs_screenshot AUDIO BACKGROUND.png OUT.png [SECONDS]\n");
    return 2;
  }
  const std::string audio = std::filesystem::absolute(argv[1]);
  const std::string background = std::filesystem::absolute(argv[2]);
  const std::filesystem::path out = argv[3];
  const double seconds = argc > 4 ? std::stod(argv[4]) : 9.0;
  try {
    const auto folder = std::filesystem::temp_directory_path() / ("obs_screenshot-" + std::to_string(getpid()));
    HeadlessObs obs(folder, {1280, 720, 30, 1});
    for (const char* plugin : {"image-source", "obs-ffmpeg", "text-freetype2"}) obs.openSystemPlugin(plugin);
    ObsRef picture = obs.create("image_source", "Background", R"({"file": ")" + background + R"("})");
    obs_scene_add(obs.scene(), picture.get());
    ObsRef music = obs.create("ffmpeg_source", "Music", R"({"is_local_file": true, "local_file": ")" + audio + R"("})");
    obs_scene_add(obs.scene(), music.get());
    ObsRef trevo = obs.addTrevo("trevo", R"({"audio_source": "Music", "light_over": true})");
    ObsRef title = obs.create("text_ft2_source", "Title",
                              R"({"text": "Friday night mix", "font": {"face": "DejaVu Sans", "size": 56,)"
                              R"( "style": "Bold", "flags": 1}, "outline": false})");
    const vec2 at{{{48, 620}}};
    obs_sceneitem_set_pos(obs_scene_add(obs.scene(), title.get()), &at);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    obs.record();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    obs.stop();
    const auto frames = obs.frames();
    if (frames.empty()) throw std::runtime_error("no frame came out");
    VideoWriter writer(out, OutputKind::Png, VideoSettings{1280, 720, FrameRate{}, {}, {}});
    writer.writeVideoFrame(frames.back().data(), 1280);
    writer.finish();
    title = {};
    trevo = {};
    music = {};
    picture = {};
    obs.shutdown();
    std::filesystem::remove_all(folder);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "obs_screenshot: %s\n", e.what());
    return 1;
  }
  return 0;
}
